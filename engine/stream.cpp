#include "engine/stream.h"

#include <cerrno>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace halvic {

namespace {

constexpr int kMaxEmptyWrites = 3;

void translateBytes(std::uint8_t* data, std::size_t n, const ByteTable& table) {
  for (std::size_t i = 0; i < n; ++i) data[i] = table[data[i]];
}

#if defined(__x86_64__)
// The same lookup 32 bytes at a time: the table is sixteen rows of sixteen entries, one row a
// high nibble; each row is one shuffle by the low nibble, kept where the high nibble matches.
// Rows from `First` on are looked up; the rows below it must be the identity.
template <int First>
__attribute__((target("avx2"))) void translateWide(std::uint8_t* data, std::size_t n,
                                                   const ByteTable& table) {
  constexpr int kRows = 16 - First;
  __m256i rows[kRows];
  __m256i nibbles[kRows];
  for (int r = 0; r < kRows; ++r) {
    const auto* row = reinterpret_cast<const __m128i*>(table.data() + 16 * (First + r));
    rows[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(row));
    nibbles[r] = _mm256_set1_epi8(static_cast<char>(First + r));
  }
  const __m256i low = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    auto* at = reinterpret_cast<__m256i*>(data + i);
    const __m256i x = _mm256_loadu_si256(at);
    const __m256i lo = _mm256_and_si256(x, low);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), low);
    __m256i result = x;
    for (int r = 0; r < kRows; ++r) {
      result = _mm256_blendv_epi8(result, _mm256_shuffle_epi8(rows[r], lo),
                                  _mm256_cmpeq_epi8(hi, nibbles[r]));
    }
    _mm256_storeu_si256(at, result);
  }
  translateBytes(data + i, n - i, table);
}

bool lowHalfIsIdentity(const ByteTable& table) {
  bool identity = true;
  for (int b = 0; b < 0x80; ++b) identity &= table[b] == b;
  return identity;
}
#endif

}  // namespace

void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table) {
#if defined(__x86_64__)
  static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (wide) {
    // Every table built from a translation map leaves the bytes below 0x80 alone, which
    // halves the work; any other table still gets all sixteen rows.
    if (lowHalfIsIdentity(table))
      translateWide<8>(data, n, table);
    else
      translateWide<0>(data, n, table);
    return;
  }
#endif
  translateBytes(data, n, table);
}

std::uint32_t percentOf(std::uint64_t done, std::uint64_t size) {
  // At or past the size (a file that grew, or no size at all) it is 100, never more; this
  // also keeps 0 / 0 from reaching the conversion to an integer.
  if (done >= size) return 100;
  // volatile keeps each step a rounded double even where the compiler could fuse or widen.
  volatile double quotient = static_cast<double>(done) / static_cast<double>(size);
  volatile double product = quotient * 100.0;
  const double p = product;
  return p >= 100.0 ? 100 : static_cast<std::uint32_t>(p);
}

bool writeAll(files::File out, const std::uint8_t* bytes, std::size_t count, JobChannel* channel,
              WriteCall write) {
  int emptyWrites = 0;
  while (count > 0) {
    if (channel) channel->gate();
    const std::int64_t n = write(out, bytes, count);
    if (n < 0) return false;
    if (n == 0) {
      if (++emptyWrites >= kMaxEmptyWrites) {
        errno = EIO;
        return false;
      }
      continue;
    }
    emptyWrites = 0;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

StepResult convertStream(files::File in, files::File out, StreamContext& context) {
  JobChannel& channel = *context.channel;
  std::uint64_t size = 0;
  if (!files::fileSize(in, size)) {
    channel.postError(SizeUnavailable, errno);
    return Failed;
  }
  if (size == 0) return Done;

  std::uint64_t done = 0;
  for (;;) {
    channel.gate();
    const std::int64_t n = files::readFile(in, context.buffer, kBlockSize);
    if (n < 0) {
      channel.postError(ReadFailed, errno);
      return Failed;
    }
    if (n == 0) return Done;
    if (channel.stopRequested()) return Stopped;
    translateBlock(context.buffer, static_cast<std::size_t>(n), *context.bytes);
    if (channel.stopRequested()) return Stopped;
    if (!writeAll(out, context.buffer, static_cast<std::size_t>(n), &channel)) {
      channel.postError(WriteFailed, errno);
      return Failed;
    }
    if (channel.stopRequested()) return Stopped;
    done += static_cast<std::uint64_t>(n);
    channel.postProgress(percentOf(done, size));
  }
}

}  // namespace halvic
