// docs/checkpoint.md, "Gene types": a gene type of one's own through a codec.
#include <vorel.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

// [doc:codec]
struct Point { float x, y; };
// The two floats take four bytes each, x at offset 0 and y at offset 4, which makes up size. write
// and read must keep the same order and offsets, or saved points come back altered.
template <> struct vorel::GeneCodec<Point> {
  static constexpr std::uint32_t tag = 256;   // yours from 256 up
  static constexpr std::uint32_t size = 8;
  static void write(const Point &p, unsigned char *out) noexcept {
    vorel::GeneCodec<float>::write(p.x, out);
    vorel::GeneCodec<float>::write(p.y, out + 4);
  }
  static Point read(const unsigned char *in) {  // may throw CheckpointError (bad_value)
    return {vorel::GeneCodec<float>::read(in), vorel::GeneCodec<float>::read(in + 4)};
  }
};
// [/doc:codec]

namespace {
float nearness(Point *p) { return 1.0f / (1.0f + p->x * p->x + p->y * p->y); }
Point anywhere() { return {vorel::rand() / 3276.7f - 5.0f, vorel::rand() / 3276.7f - 5.0f}; }
// Moves x by at most about half a unit and leaves y as it was.
Point step(Point p) { return {p.x + (vorel::rand() - 16383) / 32767.0f, p.y}; }
} // namespace

int main() {
  vorel::srand(3);
  vorel::Population<Point> saved(20, 2, nearness, step, anywhere, nullptr, nullptr, nullptr);
  // nearness never exceeds 1, so a target of 2 cannot be met and the run goes on for its 30
  // generations.
  saved.run(2.0f, 30);
  const std::vector<unsigned char> bytes = vorel::encode_checkpoint(saved);
  vorel::Population<Point> resumed(20, 2, nearness, step, anywhere, nullptr, nullptr, nullptr);
  vorel::decode_checkpoint(resumed, bytes.data(), bytes.size());
  // Both advance one generation after the restore, so equal results depend on the random stream
  // having been restored along with the genes.
  saved.cycle();
  resumed.cycle();
  std::printf("%s\n", saved.get_best()[0].x == resumed.get_best()[0].x ? "resumed alike"
                                                                       : "resumed otherwise");
}
