// Must not compile: run_with_checkpoints of an NSGA run, which has no target
// score to run to. CTest compiles it with VOREL_NSGA_CHECKPOINT_REFUSAL_TEST
// defined and expects the library's message (tests/CMakeLists.txt); without
// the macro the file is empty, so that the linters pass over it.
#if defined(VOREL_NSGA_CHECKPOINT_REFUSAL_TEST)
#include <vorel.hpp>

bool run(vorel::Nsga3<double> &run, const vorel::CheckpointPolicy &policy) {
  return vorel::run_with_checkpoints(run, 1.0f, 10, policy);
}
#endif
