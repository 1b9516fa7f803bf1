// The step of the library's string hash, shared by the hash table's
// y_str_hash and the scanner's symbol hash (which starts from a scope id).
#ifndef YARVO_CORE_YSTRHASH_HH
#define YARVO_CORE_YSTRHASH_HH

namespace yarvo::internal {

// The hash h taken one byte c further. The byte counts as a signed char,
// sign-extended, so bytes above 127 subtract from the hash; the top nibble
// is then folded back, which is a no-op when it is 0: no branch.
constexpr unsigned int str_hash_step(unsigned int h, char c) {
  h = (h << 4) + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(c)));
  const unsigned int g = h & 0xF0000000u;
  return h ^ (g >> 24) ^ g;
}

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YSTRHASH_HH
