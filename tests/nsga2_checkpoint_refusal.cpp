// Must not compile: a checkpoint of an NSGA run, which the checkpoint format
// does not hold yet. CTest compiles it with VOREL_NSGA_CHECKPOINT_REFUSAL_TEST
// defined and expects the library's message (tests/CMakeLists.txt); without
// the macro the file is empty, so that the linters pass over it.
#if defined(VOREL_NSGA_CHECKPOINT_REFUSAL_TEST)
#include <vorel.hpp>

#include <string>

void save(const vorel::Nsga3<double> &run, const std::string &path) {
  vorel::save_checkpoint(run, path);
}

void load(vorel::Nsga2<int> &run, const std::string &path) { vorel::load_checkpoint(run, path); }
#endif
