// Clearing what a library's cryptography leaves behind on this thread.
//
// libsodium's and libargon2's Argon2 and libsodium's cipher code keep key
// material where they do not clear it: in locals of frames below the
// caller's (the last BLAKE2b block of a derivation, whose first 32 bytes are
// the key; the last two blocks of a lane, whose XOR is its final block) and
// in vector registers (the last copy of the output, the cipher's key words).
// A later call spills such registers onto the stack, and on a worker whose
// command ends soon after (an unlock given up for a lock) nothing overwrites
// them while the thread lives. So right after such a call its caller clears
// the vector registers, then zeroes the stretch of stack below its own frame.
#pragma once

#include <sodium.h>

#include <cstddef>

namespace quillory::vault {

// More than the deepest of those calls uses (Argon2's segment filling keeps
// three 1 KiB blocks; its final hash two more), with room to spare.
inline constexpr std::size_t kStackWipeBytes = 64 * 1024;

namespace detail {

// Zeroes every vector register this processor has. All of them are
// caller-saved, so nothing the compiler keeps is lost.
inline void clear_vector_registers() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("avx512f")) {
    // VZEROALL clears zmm0-15 whole; 16-31 exist only with AVX-512 (glibc's
    // memcpy uses them there).
    __asm__ __volatile__(
        "vzeroall\n\t"
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
              "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  } else if (__builtin_cpu_supports("avx")) {
    __asm__ __volatile__("vzeroall" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                               "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  } else {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15\n\t" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
              "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  }
#endif
}

}  // namespace detail

// Clears the vector registers, then zeroes kStackWipeBytes of stack just
// below the caller's frame. Never inlined, so its frame lies where the
// callee's frames were; not instrumented by AddressSanitizer, so its array is
// on the real stack and not on a fake one.
[[gnu::noinline, gnu::no_sanitize_address]] inline void wipe_after_crypto() noexcept {
  detail::clear_vector_registers();
  unsigned char area[kStackWipeBytes];
  sodium_memzero(area, sizeof area);
  // The array is read, as far as the compiler knows: the zeroing stays.
  __asm__ __volatile__("" : : "r"(area) : "memory");
  // sodium_memzero's own stores may have gone through vector registers.
  detail::clear_vector_registers();
}

}  // namespace quillory::vault
