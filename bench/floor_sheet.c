/* The least a program can do to cut a sheet's frames. Only what the frames need is decoded: the
 * columns they cover (jpeg_crop_scanline), with the rows above and between them skipped
 * (jpeg_skip_scanlines), and the decode stops after their last row (jpeg_abort_decompress); the
 * file is read in blocks as far as the decoder asks. A grayscale sheet is quantized to 236 levels
 * as the export does, dithered along whole rows from the top, so there the decode only stops
 * early. The rows go straight from the decoder into the four files of their row of frames, each
 * written with one open, write and close once that row is done (or, safely, to a temporary file
 * renamed over the name once the sheet is done). Safely, a sheet is also refused that the memory
 * limits, read as kinoquad-export reads them, cannot hold. */
#include "floor_sheet.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

struct layout {
  int x, y, cell_w, cell_h, w, h;
};
static const struct layout kLarge = {16, 44, 320, 240, 288, 216};
static const struct layout kSmall = {8, 6, 160, 120, 144, 108};
enum { kHeader = 54, kLargestFile = kHeader + 288 * 3 * 216 };

/* The file, handed to libjpeg in blocks. */
struct source {
  struct jpeg_source_mgr pub;
  int fd;
  JOCTET block[1 << 16];
};

static void init_source(j_decompress_ptr cinfo) {
  (void)cinfo;
}

static boolean fill_input_buffer(j_decompress_ptr cinfo) {
  static const JOCTET end[2] = {0xFF, JPEG_EOI};
  struct source* src = (struct source*)cinfo->src;
  ssize_t n;
  do {
    n = read(src->fd, src->block, sizeof src->block);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = end;
    src->pub.bytes_in_buffer = sizeof end;
  } else {
    src->pub.next_input_byte = src->block;
    src->pub.bytes_in_buffer = (size_t)n;
  }
  return TRUE;
}

static void skip_input_data(j_decompress_ptr cinfo, long count) {
  struct jpeg_source_mgr* src = cinfo->src;
  while (count > (long)src->bytes_in_buffer) {
    count -= (long)src->bytes_in_buffer;
    fill_input_buffer(cinfo);
  }
  if (count > 0) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
  }
}

static void term_source(j_decompress_ptr cinfo) {
  (void)cinfo;
}

static void put32(unsigned char* at, unsigned int value) {
  for (int b = 0; b < 4; ++b) at[b] = (unsigned char)(value >> (8 * b));
}

/* The file's name, or with `safely` its temporary name. */
static void file_path(char* path, size_t room, const char* folder, int number, int safely) {
  if (safely) {
    snprintf(path, room, "%s/.Kinoq%02d.bmp.%d.floor", folder, number, (int)getpid());
  } else {
    snprintf(path, room, "%s/Kinoq%02d.bmp", folder, number);
  }
}

static int write_file(const char* folder, int number, const unsigned char* bytes, size_t size,
                      int safely) {
  char path[4096];
  file_path(path, sizeof path, folder, number, safely);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (safely ? O_EXCL : O_TRUNC);
  const int fd = open(path, flags, 0666);
  if (fd < 0) return 1;
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return 1;
    }
    bytes += n, size -= (size_t)n;
  }
  return close(fd) != 0;
}

/* The number a control group's limit file starts with; none for "max" or no file. */
static unsigned long long limit_file(const char* path) {
  char text[64];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ~0ULL;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return ~0ULL;
  text[n] = '\0';
  char* end;
  const unsigned long long value = strtoull(text, &end, 10);
  return end == text ? ~0ULL : value;
}

static unsigned long long least(unsigned long long a, unsigned long long b) {
  return a < b ? a : b;
}

/* The least limit in file of the group at path and of those above it, below the root. */
static unsigned long long limit_upwards(const char* hierarchy, char* path, const char* file) {
  unsigned long long limit = ~0ULL;
  for (size_t length = strlen(path); length > 0;) {
    while (length > 0 && path[length - 1] == '/') --length;
    if (length == 0) break;
    char name[4096];
    snprintf(name, sizeof name, "%s%.*s/%s", hierarchy, (int)length, path, file);
    limit = least(limit, limit_file(name));
    while (length > 0 && path[length - 1] != '/') --length;
  }
  return limit;
}

static unsigned long long resource_limit(int resource) {
  struct rlimit limit;
  return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur
                                                                             : ~0ULL;
}

/* Half the memory the process may use, as kinoquad-export counts it with one worker. */
static unsigned long long memory_limit(void) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  unsigned long long limit = pages > 0 && page > 0 ? (unsigned long long)pages * page : ~0ULL;
  limit = least(limit, limit_file("/sys/fs/cgroup/memory.max"));
  limit = least(limit, limit_file("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
  char groups[4096];
  const int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  ssize_t n = 0;
  if (fd >= 0) {
    n = read(fd, groups, sizeof groups - 1);
    close(fd);
  }
  groups[n > 0 ? n : 0] = '\0';
  /* "0::/path" (version 2) or "4:memory:/path" (version 1). */
  for (char* line = strtok(groups, "\n"); line; line = strtok(NULL, "\n")) {
    char* first = strchr(line, ':');
    char* second = first ? strchr(first + 1, ':') : NULL;
    if (!second) continue;
    if (second == first + 1) {
      limit = least(limit, limit_upwards("/sys/fs/cgroup", second + 1, "memory.max"));
    } else if (second - first == 7 && strncmp(first + 1, "memory", 6) == 0) {
      limit =
          least(limit, limit_upwards("/sys/fs/cgroup/memory", second + 1, "memory.limit_in_bytes"));
    }
  }
  limit = least(limit, resource_limit(RLIMIT_DATA));
  limit = least(limit, resource_limit(RLIMIT_AS));
  return limit / 2;
}

int FloorSplit(const char* sheet, const char* folder, int promises) {
  const int safely = (promises & kTemporaryFiles) != 0;
  static unsigned long long memory;  // read once a process
  if ((promises & kMemoryLimits) && memory == 0) memory = memory_limit();
  static struct source src;  // reused sheet after sheet, as are the files' bytes
  static unsigned char files[4][kLargestFile];
  src.fd = open(sheet, O_RDONLY | O_CLOEXEC);
  if (src.fd < 0) {
    perror(sheet);
    return 1;
  }
  src.pub.init_source = init_source;
  src.pub.fill_input_buffer = fill_input_buffer;
  src.pub.skip_input_data = skip_input_data;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = term_source;
  src.pub.bytes_in_buffer = 0;
  struct jpeg_decompress_struct cinfo;
  struct jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  cinfo.src = &src.pub;
  jpeg_read_header(&cinfo, TRUE);

  const struct layout* L = cinfo.image_width == 1280 ? &kLarge : &kSmall;
  const int right = L->x + 3 * L->cell_w + L->w, bottom = L->y + 3 * L->cell_h + L->h;
  int status = 0;
  if (right > (int)cinfo.image_width || bottom > (int)cinfo.image_height) {
    fprintf(stderr, "%s: the frames reach past the sheet's edge\n", sheet);
    status = 1;
    goto done;
  }
  const int gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (gray) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&cinfo);
  JDIMENSION x0 = 0, width = cinfo.output_width;
  if (!gray) {
    /* The crop's edge columns are made as at the picture's edge: the upsampler takes no chroma
     * from past them, and a progressive picture's block smoothing none from the two blocks of
     * each component to the left. So the crop starts that much further left (libjpeg moves it
     * on to an iMCU boundary) and ends a column to the right. */
    const int imcu = cinfo.max_h_samp_factor * DCTSIZE;
    const int margin = 1 + (jpeg_has_multiple_scans(&cinfo) ? 2 * imcu : 0);
    x0 = L->x > margin ? (JDIMENSION)(L->x - margin) : 0;
    width = (JDIMENSION)(right + 1 < (int)width ? right + 1 : (int)width) - x0;
    jpeg_crop_scanline(&cinfo, &x0, &width);
  }
  const int components = cinfo.output_components;
  const size_t stride = (size_t)L->w * 3, size = kHeader + stride * (size_t)L->h;
  if ((promises & kMemoryLimits) && 4 * size + (size_t)width * components > memory) {
    fprintf(stderr, "%s: not enough memory\n", sheet);
    status = 1;
    goto done;
  }
  JSAMPROW row = malloc((size_t)width * (size_t)components);
  for (int c = 0; c < 4; ++c) {
    const unsigned int header[] = {(unsigned)size, 0, kHeader, 40, (unsigned)L->w, (unsigned)L->h};
    memset(files[c], 0, kHeader);
    files[c][0] = 'B', files[c][1] = 'M';
    for (int i = 0; i < 6; ++i) put32(files[c] + 2 + 4 * i, header[i]);
    files[c][26] = 1, files[c][28] = 24;
    put32(files[c] + 34, (unsigned)(stride * (size_t)L->h));
  }

  for (int r = 0; r < 4 && status == 0; ++r) {
    const JDIMENSION top = (JDIMENSION)(L->y + L->cell_h * r);
    if (gray) {
      while (cinfo.output_scanline < top) jpeg_read_scanlines(&cinfo, &row, 1);
    } else {
      jpeg_skip_scanlines(&cinfo, top - cinfo.output_scanline);
    }
    for (int y = L->h - 1; y >= 0; --y) {  // BMP rows go bottom-up
      jpeg_read_scanlines(&cinfo, &row, 1);
      for (int c = 0; c < 4; ++c) {
        unsigned char* out = files[c] + kHeader + (size_t)y * stride;
        const JSAMPLE* in = row + (size_t)(L->x + L->cell_w * c - (int)x0) * (size_t)components;
        if (gray) {
          for (int i = 0; i < L->w; ++i)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = cinfo.colormap[0][in[i]];
        } else {
          memcpy(out, in, stride);
        }
      }
    }
    for (int c = 0; c < 4 && status == 0; ++c) {
      status = write_file(folder, 4 * r + c + 1, files[c], size, safely);
      if (status) perror(folder);
    }
  }
  free(row);
done:
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  close(src.fd);
  for (int number = 1; safely && number <= 16; ++number) {
    char temporary[4096], path[4096];
    file_path(temporary, sizeof temporary, folder, number, 1);
    file_path(path, sizeof path, folder, number, 0);
    if (status == 0 && rename(temporary, path) != 0) {
      perror(path);
      status = 1;
    }
    if (status != 0) unlink(temporary);
  }
  return status;
}

int FloorPromises(int* argc, char*** argv) {
  int promises = 0;
  while (*argc > 1 && strncmp((*argv)[1], "--", 2) == 0) {
    const char* option = (*argv)[1];
    if (strcmp(option, "--safely") == 0) {
      promises |= kEveryPromise;
    } else if (strcmp(option, "--temporary-files") == 0) {
      promises |= kTemporaryFiles;
    } else if (strcmp(option, "--memory-limits") == 0) {
      promises |= kMemoryLimits;
    } else {
      return -1;
    }
    --*argc;
    ++*argv;
  }
  return promises;
}
