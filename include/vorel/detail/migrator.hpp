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

/// Picks emigrants from tribes and settles migrants into them, under a
/// Migration policy for `total` tribes of `size` chromosomes of `length`
/// genes and a set of rules. It holds every tribe's emigrants, tribe after
/// tribe, so that an owner can exchange them (mpi::Islands does between
/// processes) between the two steps.
///
/// The tribes are the owner's, reached through an object `in` with
///   Population<T> &tribe(int g);  DrawSource &draws(int g);
/// where draws(g) is the stream of tribe g's random choices: its own for
/// Islands, the calling thread's (current_source) for PopulationMT.
///
/// Threads: a tribe's step touches that tribe, its stream, its row of the
/// table (or, taking, its sources' rows) and the `used` marks it is given,
/// so the steps of different tribes may run at once with marks of their own,
/// except those of MigrationRules::tribes taking from several sources, which
/// share a staging buffer. The loops over a block run on the calling thread.
template <class T> class Migrator {
public:
  /// Checks the policy for `total` tribes of `size` chromosomes
  /// (std::invalid_argument) and allocates the table (std::length_error when
  /// it cannot fit). MigrationRules::tribes takes Replacement::worst only.
  Migrator(const Migration &m, int total, int size, int length, MigrationRules rules);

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

  /// Tribe g's emigrants in the table: `migrants` scores, and `migrants`
  /// chromosomes of `length` genes one after another.
  float *emigrant_scores(int g) noexcept {
    return scores.data() + static_cast<std::size_t>(g) * per_island();
  }
  T *emigrant_genes(int g) noexcept {
    return genes.get() + static_cast<std::size_t>(g) * per_island() * width();
  }
  std::size_t per_island() const noexcept { return static_cast<std::size_t>(migration.migrants); }
  const Migration &policy() const noexcept { return migration; }

private:
  std::size_t width() const noexcept { return static_cast<std::size_t>(length); }
  int first_to_yield(const Population<T> &p, const char *used) const;
  int pick_one(const Population<T> &p, DrawSource &source, int picked, const char *used);
  void replace_each(Population<T> &p, DrawSource &source, const std::vector<int> &from, char *used);
  void immigrate_all(Population<T> &p, const std::vector<int> &from);

  Migration migration;
  MigrationRules rules;
  int size;
  int length;
  std::vector<std::vector<int>> sources;
  std::vector<float> scores; // every tribe's emigrants, tribe after tribe
  // An array rather than a vector, which packs bool genes into bits.
  std::unique_ptr<T[]> genes;
  std::vector<char> mark; // the loops' scratch: slots of one tribe already used
  // Migrants of several sources side by side, for Population::immigrate.
  std::unique_ptr<T[]> arriving;
  std::vector<float> arriving_scores;
};

template <class T>
Migrator<T>::Migrator(const Migration &m, int total, int tribe_size, int genes_each,
                      MigrationRules r)
    : migration(m), rules(r), size(tribe_size), length(genes_each) {
  sources = check_migration(m, total, size);
  if (rules == MigrationRules::tribes && m.replacement != Replacement::worst) {
    throw std::invalid_argument("vorel: migration between tribes replaces the worst only");
  }
  const auto tribes = static_cast<std::size_t>(total);
  const std::size_t most_genes = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T);
  if (per_island() > scores.max_size() / tribes || tribes * per_island() > most_genes / width()) {
    throw std::length_error("vorel: the emigrants of every island do not fit in memory");
  }
  scores.resize(tribes * per_island());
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
template <class T> int Migrator<T>::first_to_yield(const Population<T> &p, const char *used) const {
  const Objective o = p.get_settings().objective;
  int worst = kth_unmarked(used, 0);
  for (int i = worst + 1; i < size; ++i) {
    if (used[i] == 0 && yields(o, p.get_score(i), p.get_score(worst))) {
      worst = i;
    }
  }
  return worst;
}

// One emigrant, after `picked` others of the same tribe; better is in the
// tribe's own direction, and a NaN never beats a number.
template <class T>
int Migrator<T>::pick_one(const Population<T> &p, DrawSource &source, int picked,
                          const char *used) {
  const Objective o = p.get_settings().objective;
  const int left = size - picked;
  switch (migration.emigrants) {
  case Emigrants::random:
    return kth_unmarked(used, draw_below(source, left));
  case Emigrants::tournament: {
    int winner = kth_unmarked(used, draw_below(source, left));
    for (int t = 1; t < migration.tournament_size; ++t) {
      const int contestant = kth_unmarked(used, draw_below(source, left));
      if (beats(o, p.get_score(contestant), p.get_score(winner))) {
        winner = contestant;
      }
    }
    return winner;
  }
  default: {
    int best = kth_unmarked(used, 0);
    for (int i = best + 1; i < size; ++i) {
      if (used[i] == 0 && beats(o, p.get_score(i), p.get_score(best))) {
        best = i;
      }
    }
    return best;
  }
  }
}

template <class T>
template <class Tribes>
void Migrator<T>::pick_emigrants_of(Tribes &in, int g, char *used) {
  const Population<T> &p = in.tribe(g);
  DrawSource &source = in.draws(g);
  std::fill_n(used, size, char{0});
  float *out_scores = emigrant_scores(g);
  T *out_genes = emigrant_genes(g);
  for (int k = 0; k < migration.migrants; ++k) {
    const int chosen = pick_one(p, source, k, used);
    used[chosen] = 1;
    out_scores[k] = p.get_score(chosen);
    copy_genes(p.get_chromosome(chosen), out_genes + static_cast<std::size_t>(k) * width(), length);
  }
}

template <class T>
template <class Tribes>
void Migrator<T>::take_migrants_into(Tribes &in, int g, char *used) {
  const std::vector<int> &from = sources[static_cast<std::size_t>(g)];
  if (rules == MigrationRules::islands) {
    replace_each(in.tribe(g), in.draws(g), from, used);
  } else {
    immigrate_all(in.tribe(g), from);
  }
}

template <class T>
void Migrator<T>::replace_each(Population<T> &p, DrawSource &source, const std::vector<int> &from,
                               char *used) {
  std::fill_n(used, size, char{0});
  int taken = 0;
  for (int s : from) {
    for (int k = 0; k < migration.migrants; ++k) {
      const float score = emigrant_scores(s)[k];
      int target = 0;
      if (migration.replacement == Replacement::random) {
        target = kth_unmarked(used, draw_below(source, size - taken));
      } else {
        target = first_to_yield(p, used);
        if (migration.replacement == Replacement::if_better &&
            !beats(p.get_settings().objective, score, p.get_score(target))) {
          continue;
        }
      }
      p.replace(target, emigrant_genes(s) + static_cast<std::size_t>(k) * width(), score);
      used[target] = 1;
      ++taken;
    }
  }
}

// One source's migrants go in straight from the table; several sources'
// are first put side by side, in the sources' order.
template <class T> void Migrator<T>::immigrate_all(Population<T> &p, const std::vector<int> &from) {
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