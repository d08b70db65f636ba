// The migrator that every engine's migration goes through: the emigrant
// table, the picking of emigrants and the settling of migrants, for Islands
// and mpi::Islands under the policy of a Migration, and for PopulationMT's
// tribes under the same code with the rules that engine has always kept.
#ifndef VOREL_DETAIL_MIGRATOR_HPP
#define VOREL_DETAIL_MIGRATOR_HPP

#include "../migration.hpp"
#include "../population.hpp"
#include "../random.hpp"
#include "../settings.hpp"
#include "best.hpp"
#include "config.hpp"
#include "genes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vorel {
namespace detail {

/// A draw below `limit` (1 to 2^30) from `source`, as Migration documents it.
inline int draw_below(DrawSource &source, int limit) noexcept {
  if (limit <= rand_max + 1) {
    return source.draw() % limit;
  }
  const int high = source.draw();
  return (high * (rand_max + 1) + source.draw()) % limit;
}

/// The rules a migration follows where the Migration policy leaves them open:
/// which index wins a tie, and how migrants go in. Under both, better is by
/// beats() (best.hpp), so a NaN ranks below every number, and ties among
/// emigrants go to the lower index. Where the draws come from is the
/// owner's (see Migrator).
enum class MigrationRules {
  /// Islands and mpi::Islands: each migrant goes in by Population::replace,
  /// in the slot its Replacement names; ties among the worst go to the lower
  /// index, and a NaN yields first.
  islands,
  /// PopulationMT: each tribe's migrants go in together by
  /// Population::immigrate, in place of its worst (a NaN first), ties to the
  /// higher index. Only Replacement::worst.
  tribes,
};

/// How the migrator reads and changes one kind of tribe (specialised per
/// tribe type): `Score`, what an emigrant carries beside its genes
/// (score_width of them each); prepare(p) before a tribe's part of a
/// migration; ahead(p, a, b), member a strictly better than b; behind(p, a,
/// b), a strictly worse; improves(p, s, i), an emigrant of scores s better
/// than member i (Replacement::if_better); genes, score_out and replace;
/// settle(p) once migrants have gone in.
template <class Tribe> struct MigrantKind;

/// A Population's emigrants carry their score; better is by beats() in the
/// tribe's own direction.
template <class T> struct MigrantKind<Population<T>> {
  using Score = float;
  static void prepare(Population<T> &) noexcept {}
  static bool ahead(const Population<T> &p, int a, int b) {
    return beats(p.get_settings().objective, p.get_score(a), p.get_score(b));
  }
  static bool behind(const Population<T> &p, int a, int b) {
    return yields(p.get_settings().objective, p.get_score(a), p.get_score(b));
  }
  static bool improves(const Population<T> &p, const float *s, int i) {
    return beats(p.get_settings().objective, *s, p.get_score(i));
  }
  static const T *genes(const Population<T> &p, int i) { return p.get_chromosome(i); }
  static void score_out(const Population<T> &p, int i, float *out) { *out = p.get_score(i); }
  static void replace(Population<T> &p, int i, const T *g, const float *s) { p.replace(i, g, *s); }
  static void settle(Population<T> &) noexcept {}
};

/// Picks emigrants from tribes and settles migrants into them, under a
/// Migration policy for `total` tribes of `size` chromosomes of `length`
/// genes and a set of rules; what a tribe of type Tribe is read by is its
/// MigrantKind. It holds every tribe's emigrants, tribe after
/// tribe, so that an owner can exchange them (mpi::Islands does between
/// processes) between the two steps.
///
/// The tribes are the owner's, reached through an object `in` with
///   Tribe &tribe(int g);  DrawSource &draws(int g);
/// where draws(g) is the stream of tribe g's random choices: its own for
/// Islands, the calling thread's (current_source) for PopulationMT.
///
/// Threads: a tribe's step touches that tribe, its stream, its row of the
/// table (or, taking, its sources' rows) and the `used` marks it is given,
/// so the steps of different tribes may run at once with marks of their own,
/// except those of MigrationRules::tribes taking from several sources, which
/// share a staging buffer. The loops over a block run on the calling thread.
template <class T, class Tribe = Population<T>> class Migrator {
  using Kind = MigrantKind<Tribe>;

public:
  using Score = typename Kind::Score;

  /// Checks the policy for `total` tribes of `size` chromosomes
  /// (std::invalid_argument) and allocates the table (std::length_error when
  /// it cannot fit). MigrationRules::tribes takes Replacement::worst only.
  /// Each emigrant carries `score_width` scores.
  Migrator(const Migration &m, int total, int size, int length, MigrationRules rules,
           std::size_t score_width = 1);

  /// Picks tribe g's emigrants into its row of the table, with `used` (one
  /// char per chromosome) as scratch. Throws what copying a gene throws
  /// (never for trivially copyable genes).
  template <class Tribes> void pick_emigrants_of(Tribes &in, int g, char *used);
  /// Puts the migrants from tribe g's sources, read from the table, into it,
  /// with `used` as scratch. Throws std::bad_alloc or what copying a gene
  /// throws (never for trivially copyable genes).
  template <class Tribes> void take_migrants_into(Tribes &in, int g, char *used);
  /// pick_emigrants_of for tribes `first` to `first + count - 1`, in turn.
  template <class Tribes> void pick_emigrants(Tribes &in, int first, int count) {
    for (int g = first; g < first + count; ++g) {
      pick_emigrants_of(in, g, mark.data());
    }
  }
  /// take_migrants_into for tribes `first` to `first + count - 1`, in turn:
  /// when one throws, those before it have their migrants.
  template <class Tribes> void take_migrants(Tribes &in, int first, int count) {
    for (int g = first; g < first + count; ++g) {
      take_migrants_into(in, g, mark.data());
    }
  }

  /// Tribe g's emigrants in the table: `migrants` times score_width()
  /// scores, and `migrants` chromosomes of `length` genes one after another.
  Score *emigrant_scores(int g) noexcept {
    return scores.data() + static_cast<std::size_t>(g) * per_island() * score_width();
  }
  T *emigrant_genes(int g) noexcept {
    return genes.get() + static_cast<std::size_t>(g) * per_island() * width();
  }
  std::size_t per_island() const noexcept { return static_cast<std::size_t>(migration.migrants); }
  const Migration &policy() const noexcept { return migration; }
  std::size_t score_width() const noexcept { return scores_each; }

private:
  std::size_t width() const noexcept { return static_cast<std::size_t>(length); }
  int first_to_yield(const Tribe &p, const char *used) const;
  int pick_one(const Tribe &p, DrawSource &source, int picked, const char *used);
  void replace_each(Tribe &p, DrawSource &source, const std::vector<int> &from, char *used);
  void immigrate_all(Tribe &p, const std::vector<int> &from);

  Migration migration;
  MigrationRules rules;
  int size;
  int length;
  std::size_t scores_each;
  std::vector<std::vector<int>> sources;
  std::vector<Score> scores; // every tribe's emigrants, tribe after tribe
  // An array rather than a vector, which packs bool genes into bits.
  std::unique_ptr<T[]> genes;
  std::vector<char> mark; // the loops' scratch: slots of one tribe already used
  // Migrants of several sources side by side, for Population::immigrate.
  std::unique_ptr<T[]> arriving;
  std::vector<float> arriving_scores;
};

template <class T, class Tribe>
Migrator<T, Tribe>::Migrator(const Migration &m, int total, int tribe_size, int genes_each,
                             MigrationRules r, std::size_t score_width)
    : migration(m), rules(r), size(tribe_size), length(genes_each), scores_each(score_width) {
  sources = check_migration(m, total, size);
  if (rules == MigrationRules::tribes && m.replacement != Replacement::worst) {
    throw std::invalid_argument("vorel: migration between tribes replaces the worst only");
  }
  const auto tribes = static_cast<std::size_t>(total);
  const std::size_t most_genes = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T);
  if (per_island() * scores_each > scores.max_size() / tribes ||
      tribes * per_island() > most_genes / width()) {
    throw std::length_error("vorel: the emigrants of every island do not fit in memory");
  }
  scores.resize(tribes * per_island() * scores_each);
  genes.reset(new T[tribes * per_island() * width()]());
  mark.resize(static_cast<std::size_t>(size));
  std::size_t most = 0;
  for (const auto &s : sources) {
    most = std::max(most, s.size());
  }
  if (rules == MigrationRules::tribes && most > 1) {
    arriving.reset(new T[most * per_island() * width()]());
    arriving_scores.resize(most * per_island());
  }
}

/// The index of the k-th slot (from 0) that `used` leaves free.
inline int kth_unmarked(const char *used, int k) noexcept {
  for (int i = 0;; ++i) {
    if (used[i] == 0 && k-- == 0) {
      return i;
    }
  }
}

// The slot that Replacement::worst names under the islands' rules: the worst
// in the tribe's own direction, a NaN before any number, the lowest index
// among ties.
template <class T, class Tribe>
int Migrator<T, Tribe>::first_to_yield(const Tribe &p, const char *used) const {
  int worst = kth_unmarked(used, 0);
  for (int i = worst + 1; i < size; ++i) {
    if (used[i] == 0 && Kind::behind(p, i, worst)) {
      worst = i;
    }
  }
  return worst;
}

// One emigrant, after `picked` others of the same tribe; better is in the
// tribe's own direction, and a NaN never beats a number.
template <class T, class Tribe>
int Migrator<T, Tribe>::pick_one(const Tribe &p, DrawSource &source, int picked, const char *used) {
  const int left = size - picked;
  switch (migration.emigrants) {
  case Emigrants::random:
    return kth_unmarked(used, draw_below(source, left));
  case Emigrants::tournament: {
    int winner = kth_unmarked(used, draw_below(source, left));
    for (int t = 1; t < migration.tournament_size; ++t) {
      const int contestant = kth_unmarked(used, draw_below(source, left));
      if (Kind::ahead(p, contestant, winner)) {
        winner = contestant;
      }
    }
    return winner;
  }
  default: {
    int best = kth_unmarked(used, 0);
    for (int i = best + 1; i < size; ++i) {
      if (used[i] == 0 && Kind::ahead(p, i, best)) {
        best = i;
      }
    }
    return best;
  }
  }
}

template <class T, class Tribe>
template <class Tribes>
void Migrator<T, Tribe>::pick_emigrants_of(Tribes &in, int g, char *used) {
  Kind::prepare(in.tribe(g));
  const Tribe &p = in.tribe(g);
  DrawSource &source = in.draws(g);
  std::fill_n(used, size, char{0});
  Score *out_scores = emigrant_scores(g);
  T *out_genes = emigrant_genes(g);
  for (int k = 0; k < migration.migrants; ++k) {
    const int chosen = pick_one(p, source, k, used);
    used[chosen] = 1;
    Kind::score_out(p, chosen, out_scores + static_cast<std::size_t>(k) * scores_each);
    copy_genes(Kind::genes(p, chosen), out_genes + static_cast<std::size_t>(k) * width(), length);
  }
}

template <class T, class Tribe>
template <class Tribes>
void Migrator<T, Tribe>::take_migrants_into(Tribes &in, int g, char *used) {
  const std::vector<int> &from = sources[static_cast<std::size_t>(g)];
  if (rules == MigrationRules::islands) {
    replace_each(in.tribe(g), in.draws(g), from, used);
  } else if constexpr (std::is_same_v<Tribe, Population<T>>) {
    // Only a PopulationMT's tribes migrate under MigrationRules::tribes.
    immigrate_all(in.tribe(g), from);
  }
}

template <class T, class Tribe>
void Migrator<T, Tribe>::replace_each(Tribe &p, DrawSource &source, const std::vector<int> &from,
                                      char *used) {
  Kind::prepare(p);
  std::fill_n(used, size, char{0});
  int taken = 0;
  for (int s : from) {
    for (int k = 0; k < migration.migrants; ++k) {
      const Score *score = emigrant_scores(s) + static_cast<std::size_t>(k) * scores_each;
      int target = 0;
      if (migration.replacement == Replacement::random) {
        target = kth_unmarked(used, draw_below(source, size - taken));
      } else {
        target = first_to_yield(p, used);
        if (migration.replacement == Replacement::if_better && !Kind::improves(p, score, target)) {
          continue;
        }
      }
      Kind::replace(p, target, emigrant_genes(s) + static_cast<std::size_t>(k) * width(), score);
      used[target] = 1;
      ++taken;
    }
  }
  if (taken > 0) {
    Kind::settle(p);
  }
}

// One source's migrants go in straight from the table; several sources'
// are first put side by side, in the sources' order.
template <class T, class Tribe>
void Migrator<T, Tribe>::immigrate_all(Tribe &p, const std::vector<int> &from) {
  const int each = migration.migrants;
  if (from.empty()) {
    return;
  }
  if (from.size() == 1) {
    p.immigrate(emigrant_genes(from[0]), emigrant_scores(from[0]), each);
    return;
  }
  for (std::size_t i = 0; i < from.size(); ++i) {
    std::copy_n(emigrant_scores(from[i]), each, arriving_scores.data() + i * per_island());
    std::copy_n(emigrant_genes(from[i]), per_island() * width(),
                arriving.get() + i * per_island() * width());
  }
  p.immigrate(arriving.get(), arriving_scores.data(), static_cast<int>(from.size()) * each);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_MIGRATOR_HPP