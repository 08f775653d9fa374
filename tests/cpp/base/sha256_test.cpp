// The library's one SHA-256 against the published test vectors.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
  std::string input;
  std::string hex;
};

TEST(Sha256, PublishedVectorsWholeAndInPieces) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(kavlo::base::sha256_hex(v.input), v.hex) << v.input.size();
    EXPECT_EQ(kavlo::base::sha256_bytes(v.input).size(), 32u);
    // Fed in uneven pieces, the running digest is the same.
    kavlo::base::Sha256 running;
    // Steps run 1, 4, 13, 40 and so on, and substr cuts the last one short: the 56-byte input is
    // fed as 1, 4, 13 and 38 bytes. The position moves by the old step before the step grows.
    // Empty input skips the loop, so finish is also checked on a digest that was never updated.
    for (std::size_t at = 0, step = 1; at < v.input.size(); at += step, step = step * 3 + 1)
      running.update(std::string_view(v.input).substr(at, step));
    EXPECT_EQ(kavlo::base::lower_hex(running.finish()), v.hex) << v.input.size();
  }
}

}  // namespace
