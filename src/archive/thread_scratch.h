#pragma once

// One T per thread, kept between calls, so that each part compressed or read does not allocate its
// own buffers. `Tag` tells apart two scratch objects of the same type.
//
// mingw-w64's thread library (GCC 12, winpthreads) crashes when a thread ends holding several
// thread_local objects with destructors. There each thread's T is made once and left to the end of
// the process instead: the threads that use it are the compression threads, which live as long as
// the process, and the few backup threads of a start.
template <typename T, typename Tag>
T& thread_scratch() {
#ifdef __MINGW32__
    thread_local T* scratch = new T();
    return *scratch;
#else
    thread_local T scratch;
    return scratch;
#endif
}
