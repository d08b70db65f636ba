// Must not compile: a checkpoint of islands of several objectives, which are
// not offered. CTest compiles it with VOREL_NSGA_ISLANDS_CHECKPOINT_REFUSAL_TEST
// defined and expects the library's message (tests/CMakeLists.txt); without
// the macro the file is empty, so that the linters pass over it.
#if defined(VOREL_NSGA_ISLANDS_CHECKPOINT_REFUSAL_TEST)
#include <vorel.hpp>

void resume(vorel::NsgaIslands<double> &run) { vorel::load_checkpoint(run, "run.ckpt"); }
void keep(const vorel::NsgaIslands<double> &run) { vorel::save_checkpoint(run, "run.ckpt"); }
#endif
