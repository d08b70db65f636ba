// Must not compile: a checkpoint of a tribe whose gene type has no
// vorel::GeneCodec. CTest compiles it with VOREL_CHECKPOINT_REFUSAL_TEST
// defined and expects the library's message (tests/CMakeLists.txt); without
// the macro the file is empty, so that the linters pass over it.
#if defined(VOREL_CHECKPOINT_REFUSAL_TEST)
#include <vorel.hpp>

#include <vector>

struct Point {
  float x;
  float y;
};

std::vector<unsigned char> save(const vorel::Population<Point> &tribe) {
  return vorel::encode_checkpoint(tribe);
}
#endif
