// An allocator whose elements are default-initialised where a plain vector's are zeroed: for
// buffers written whole as soon as they grow (a file read into, a picture decoded into), whose
// pages a zeroing would only touch first.
#pragma once

#include <memory>
#include <new>
#include <utility>

template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};
