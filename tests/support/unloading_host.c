/* Initialises the library and unloads it at once, while OpenMP's workers still spin.
 * Usage: unloading_host LIBRARY WEIGHTS_PREFIX */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* reason) {
  fprintf(stderr, "%s\n", reason);
  return EXIT_FAILURE;
}

/* Engines and streams are never released, on purpose; the test program looks for other leaks. */
const char* __asan_default_options(void) { /* NOLINT(bugprone-reserved-identifier) */
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("wrong arguments");
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) return fail(dlerror());
  int (*init)(const char*, int, int);
  *(void**)&init = dlsym(library, "tavik_enc_init");
  if (init(argv[2], 4, 0) != 0) return fail("the initialisation failed");
  if (dlclose(library) != 0) return fail(dlerror());

  /* Whether the workers crash is a race, so look for the cause as well. OpenMP stays loaded for as
   * long as the library does. */
  return dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) ? EXIT_SUCCESS : fail("the library was unmapped");
}
