# Sanitizer builds of the project's own targets, chosen at configure time:
#   -DVOREL_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer,
#                              stopping at the first report of either
#   -DVOREL_SANITIZE=thread    ThreadSanitizer
# Users of the header never get these flags: the option exists only when vorel
# is the top-level project.
set(VOREL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (with undefined) or thread")
set_property(CACHE VOREL_SANITIZE PROPERTY STRINGS "" address thread)

if(VOREL_SANITIZE STREQUAL "address")
  set(vorel_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(VOREL_SANITIZE STREQUAL "thread")
  set(vorel_sanitizer_flags -fsanitize=thread)
elseif(NOT VOREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VOREL_SANITIZE must be empty, address or thread, not '${VOREL_SANITIZE}'")
endif()

if(vorel_sanitizer_flags)
  # Frame pointers keep the reports' stacks whole at -O1 and above.
  add_compile_options(${vorel_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${vorel_sanitizer_flags})
endif()
