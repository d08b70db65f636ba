// Callbacks that carry their data: vorel::Callback<R(Args...)> holds a plain
// function, a function with a void* context and that context, or any callable
// object (a lambda with captures, a function object), and calls it.
//
// Layout, for code that builds on it: three words, an owner, a length and a name.
//   plain         R (*)(Args...)          set for a plain function; called directly
//   with_context  R (*)(void *, Args...)  set otherwise, called with `context`
//   context       void *                  the caller's context, or the owned object
//   owned         std::shared_ptr<void>   keeps an owned callable alive
//   made_for      int                     the genes an owned operator was made for (0: any)
//   learner       const char *            names an owned operator that learns across cycles
// A call is one test of `plain` and one indirect call, as a plain pointer
// costs: for a callable object, `with_context` is a function generated for
// its type, into which the compiler inlines the object's operator().
// A program that wants its callbacks inlined into the engine's loops needs the
// callable's type at compile time, which a Callback erases on purpose.
#ifndef VOREL_CALLBACK_HPP
#define VOREL_CALLBACK_HPP

#include "detail/config.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vorel {

template <class Signature> class Callback;

namespace detail {

/// Whether a Callback<R(Args...)> owns a copy of an F rather than taking it
/// as a function pointer or a Callback.
template <class F, class Self, class R, class... Args>
constexpr bool is_callable_object =
    !std::is_same_v<std::decay_t<F>, Self> && !std::is_pointer_v<std::decay_t<F>> &&
    !std::is_function_v<std::remove_reference_t<F>> &&
    !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
    std::is_invocable_r_v<R, std::decay_t<F> &, Args...>;

/// Whether an F is a wrapper that can be empty: a std::function or a Callback.
template <class F> struct is_wrapper : std::false_type {};
template <class Signature> struct is_wrapper<std::function<Signature>> : std::true_type {};
template <class Signature> struct is_wrapper<Callback<Signature>> : std::true_type {};

/// Whether `f` is empty as a null pointer is: a null pointer (to a function
/// or a member) or an empty wrapper.
template <class F> bool is_empty_callable(const F &f) noexcept {
  if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>) {
    return f == nullptr;
  } else if constexpr (is_wrapper<F>::value) {
    return !static_cast<bool>(f);
  } else {
    return false;
  }
}

/// Whether an F tells the chromosome length it was made for, as the
/// operators of permutation.hpp and real.hpp do with length().
template <class F, class = void> inline constexpr bool tells_length = false;
template <class F>
inline constexpr bool
    tells_length<F, std::void_t<decltype(int{std::declval<const F &>().length()})>> = true;

/// Whether an F says, with learner(), that it keeps what it learns of each
/// tribe from one cycle to the next (the covariance mutation's hook does).
template <class F, class = void> inline constexpr bool tells_learner = false;
template <class F>
inline constexpr bool tells_learner<
    F, std::void_t<decltype(static_cast<const char *>(std::declval<const F &>().learner()))>> =
    true;

} // namespace detail

/// A callback of signature R(Args...) that may carry data. Empty when
/// default-built or built from a null pointer, an empty std::function or
/// an empty Callback of another signature; calling an empty one is
/// undefined. Copies share one callable object: PopulationMT hands its tribes
/// copies, so a callable's state is the same object for all of them.
/// Thread safety: calling a Callback is as safe as calling its target;
/// copying and destroying copies is safe from any thread.
template <class R, class... Args> class Callback<R(Args...)> {
public:
  /// A plain function.
  using plain_fn = R (*)(Args...);
  /// A function told the context it was registered with.
  using context_fn = R (*)(void *, Args...);

  /// An empty callback.
  Callback() noexcept = default;
  /// An empty callback, as a null pointer stands for.
  Callback(std::nullptr_t) noexcept {} // NOLINT(google-explicit-constructor)
  /// Calls `fn` (empty when it is null).
  Callback(plain_fn fn) noexcept : plain(fn) {} // NOLINT(google-explicit-constructor)
  /// Calls `fn(context, args...)`; the context is the caller's to keep alive
  /// (empty when `fn` is null).
  Callback(context_fn fn, void *context_pointer) noexcept
      : with_context(fn), context(fn != nullptr ? context_pointer : nullptr) {}
  /// Calls a copy of `f` (moved in when it is an rvalue), owned by the callback
  /// and its copies; empty, with nothing copied, when `f` is an empty
  /// std::function, an empty Callback or a null pointer to member. Throws
  /// std::bad_alloc and what copying `f` throws.
  template <class F, class = std::enable_if_t<detail::is_callable_object<F, Callback, R, Args...>>>
  Callback(F &&f) { // NOLINT(google-explicit-constructor,bugprone-forwarding-reference-overload)
    if (detail::is_empty_callable(f)) {
      return;
    }
    auto object = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    with_context = &call_owned<std::decay_t<F>>;
    if constexpr (detail::tells_length<std::decay_t<F>>) {
      made_for = object->length();
    }
    if constexpr (detail::tells_learner<std::decay_t<F>>) {
      learns = object->learner();
    }
    context = object.get();
    owned = std::move(object);
  }

  /// Whether the callback has a target.
  explicit operator bool() const noexcept { return plain != nullptr || with_context != nullptr; }

  /// Calls the target. Precondition: not empty. Throws what the target throws.
  R operator()(Args... args) const {
    if (plain != nullptr) {
      return plain(std::forward<Args>(args)...);
    }
    return with_context(context, std::forward<Args>(args)...);
  }

  /// The plain function, null unless the callback was built from one.
  plain_fn plain_function() const noexcept { return plain; }

  /// The chromosome length that the callable was made for, when it tells one
  /// (the operators of permutation.hpp and real.hpp); 0 otherwise. A tribe refuses an
  /// operator made for another length than its chromosomes'.
  int gene_count() const noexcept { return made_for; }

  /// The name of the operator, when the callable keeps what it learns of
  /// each tribe from one cycle to the next (it tells it with learner()), for
  /// the refusals of what cannot carry that state: checkpoints and
  /// run_chunked. Null otherwise.
  const char *learner() const noexcept { return learns; }

private:
  template <class F> static R call_owned(void *object, Args... args) {
    if constexpr (std::is_void_v<R>) {
      std::invoke(*static_cast<F *>(object), std::forward<Args>(args)...);
    } else {
      return std::invoke(*static_cast<F *>(object), std::forward<Args>(args)...);
    }
  }

  plain_fn plain = nullptr;
  context_fn with_context = nullptr;
  void *context = nullptr;
  std::shared_ptr<void> owned;
  int made_for = 0;
  const char *learns = nullptr;
};

template <class T> class GenerationView;
template <class T> class ParentsView;

/// The callbacks of a tribe, for the constructors of Population and
/// PopulationMT that take callbacks carrying data. Each member is a Callback,
/// so it takes a plain function, a function with a void* context, or any
/// callable object; the members left empty (an empty std::function
/// included) choose the built-in operators, as a null pointer does in the
/// constructors that take plain pointers.
template <class T> struct Callbacks {
  /// Scores a chromosome of `length` genes (required); higher is better
  /// unless the tribe is set to minimise.
  Callback<float(T *)> fitness;
  /// New value of one gene (per-gene mutation).
  Callback<T(T)> mutate_gene;
  /// New value of gene `index` (0 to length - 1), for per-gene bounds or
  /// steps; at most one of mutate_gene and mutate_gene_at.
  Callback<T(T, int)> mutate_gene_at;
  /// Random value of one gene (per-gene initialisation).
  Callback<T()> random_gene;
  /// Random value of gene `index`; at most one of random_gene and random_gene_at.
  Callback<T(int)> random_gene_at;
  /// Recombines two children in place (the crossover of type 3).
  Callback<void(T *, T *)> crossover;
  /// Mutates one chromosome in place, under one gate per child.
  Callback<void(T *)> mutate;
  /// Fills a chromosome whose genes hold no defined values.
  Callback<void(T *)> random;
  /// Called once per generation after it is scored, construction's included,
  /// with the generation to improve (a local search); see GenerationView.
  Callback<void(GenerationView<T> &)> after_scoring;
  /// Called at the start of every cycle, before its first draw, on the
  /// thread that breeds it, with the generation it breeds from; for
  /// operators that learn from the parents (vorel/adaptive.hpp). It draws
  /// nothing of the tribe's and changes nothing, so a cycle goes as it would
  /// without it.
  Callback<void(const ParentsView<T> &)> before_breeding;
};

/// Callables that Population::cycle(const InlineCallbacks &) calls in place
/// of the tribe's own fitness, crossover, mutation and per-gene mutation
/// callbacks, with their types in view of the compiler, which may then
/// inline them into the breeding loop: for a program that wants the last
/// few per cent a call through a Callback or a pointer costs. A member of
/// type std::nullptr_t leaves that call to the tribe's own callback. Build
/// one with inline_callbacks(). Members are called as const objects.
template <class Fitness, class Crossover = std::nullptr_t, class Mutate = std::nullptr_t,
          class MutateGene = std::nullptr_t>
struct InlineCallbacks {
  /// Scores a chromosome: float(T *).
  Fitness fitness;
  /// Recombines two children in place, where the tribe's crossover is the
  /// caller's (type 3): void(T *, T *).
  Crossover crossover;
  /// Mutates a chromosome in place, where the tribe's mutation is the
  /// caller's: void(T *).
  Mutate mutate;
  /// New value of one gene, where the tribe mutates gene by gene: T(T).
  MutateGene mutate_gene;
};

/// The InlineCallbacks of the callables given; those left out (or given as
/// nullptr) leave their call to the tribe's own callback. Throws
/// std::invalid_argument for a null function pointer or an empty
/// std::function or Callback, whose type cannot leave the call to the tribe
/// as nullptr does, and what copying a callable throws.
template <class Fitness, class Crossover = std::nullptr_t, class Mutate = std::nullptr_t,
          class MutateGene = std::nullptr_t>
InlineCallbacks<Fitness, Crossover, Mutate, MutateGene>
inline_callbacks(Fitness fitness, Crossover crossover = nullptr, Mutate mutate = nullptr,
                 MutateGene mutate_gene = nullptr) {
  if (detail::is_empty_callable(fitness) || detail::is_empty_callable(crossover) ||
      detail::is_empty_callable(mutate) || detail::is_empty_callable(mutate_gene)) {
    throw std::invalid_argument(
        "vorel: inline_callbacks takes nullptr, not a null pointer or an empty "
        "std::function or Callback");
  }
  return {std::move(fitness), std::move(crossover), std::move(mutate), std::move(mutate_gene)};
}

namespace detail {

/// The callables of a cycle that takes the tribe's own callbacks throughout.
using OwnCallbacks = InlineCallbacks<std::nullptr_t>;

/// Calls `given`, an InlineCallbacks member, or `own`, the tribe's callback
/// of that kind, where the member is std::nullptr_t.
template <class Given, class Own, class... Args>
VOREL_DETAIL_INLINE decltype(auto) call_given_or_own(const Given &given, const Own &own,
                                                     Args &&...args) {
  if constexpr (std::is_same_v<Given, std::nullptr_t>) {
    return own(std::forward<Args>(args)...);
  } else {
    return given(std::forward<Args>(args)...);
  }
}

} // namespace detail

} // namespace vorel

#endif // VOREL_CALLBACK_HPP
