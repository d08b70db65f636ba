// What an operator learns of one tribe from one cycle to the next, kept by
// the tribe itself (Population's own slot, shown to the operator through
// ParentsView), so that every tribe has its own whatever thread breeds it,
// and the state goes when the tribe goes.
#ifndef VOREL_DETAIL_LEARNED_STATE_HPP
#define VOREL_DETAIL_LEARNED_STATE_HPP

#include <memory>

namespace vorel {
namespace detail {

/// A tribe's slot for one operator's learned state: `owner` says which
/// operator put `state` there (null: empty), so that another one starts
/// afresh rather than reading a state of a type it does not know.
struct LearnedState {
  const void *owner = nullptr;
  std::shared_ptr<void> state;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_LEARNED_STATE_HPP
