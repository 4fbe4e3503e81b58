// The smallest whole program that loads a Compose file with libxkbcommon's
// compose module, as a client does at start-up: a context, the table
// compiled from the file named on the command line, both released. Exits
// with 0 when the table was made. velm_compare_bench times it as a process
// beside the host checker.
#include <stdio.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s COMPOSE-FILE\n", argv[0]);
    return 2;
  }
  xkb_context* context = xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (context == nullptr) return 1;
  FILE* file = fopen(argv[1], "rb");
  xkb_compose_table* table = nullptr;
  if (file != nullptr) {
    table = xkb_compose_table_new_from_file(context, file, "en_US.UTF-8", XKB_COMPOSE_FORMAT_TEXT_V1,
                                            XKB_COMPOSE_COMPILE_NO_FLAGS);
    fclose(file);
  }
  bool made = table != nullptr;
  xkb_compose_table_unref(table);
  xkb_context_unref(context);
  return made ? 0 : 1;
}
