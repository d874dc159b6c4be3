// The library that the absent-library test module needs, which its program cannot find.
extern "C" __attribute__((visibility("default"))) int KinoqAbsentFunction() {
  return 0;
}
