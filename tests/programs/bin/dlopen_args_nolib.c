/* A plain C program that never links the library: it loads it with dlopen
 * and reads the arguments the library's initialisation function stored. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char** argv) {
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  /* orva::sys::args::unix::imp::ARG_COUNT and ARG_VALUES */
  intptr_t* count = dlsym(h, "_ZN4orva3sys4args4unix3imp9ARG_COUNTE");
  const char* const** values = dlsym(h, "_ZN4orva3sys4args4unix3imp10ARG_VALUESE");
  if (!count || !values) return 3;
  printf("argc=%ld same_argv=%d", (long)*count, (const void*)*values == (const void*)argv);
  for (intptr_t i = 1; i < *count; ++i) printf(" [%s]", (*values)[i]);
  printf("\n");
  return 0;
}
