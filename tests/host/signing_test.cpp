#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "attached/format.h"

#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"

namespace {

namespace fs = std::filesystem;

// A signed executable still holds its attached data inside the signed image:
// the signature verifies, the data can be read, the program runs, and a
// change to the attached data breaks the signature.
TEST(Signing, SignedExecutableVerifiesListsAndRuns) {
  const temporary_tree tree;
  const fs::path app = windows_build_file("examples/hello/app");
  const fs::path packed = tree / "hello.exe";
  const fs::path signed_file = tree / "hello-signed.exe";
  ASSERT_EQ(run_packer({"pack", "--main", (app / "hello.exe").string(), "--input", app.string(), "--output",
                        packed.string()})
                .status,
            0);

  const fs::path key = tree / "key.pem";
  const fs::path certificate = tree / "certificate.pem";
  const command_result made = run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                           key.string(), "-out", certificate.string(), "-days", "2", "-subj",
                                           "/CN=Throwaway test signer", "-addext", "extendedKeyUsage=codeSigning"});
  ASSERT_EQ(made.status, 0) << made.error;
  const command_result signed_result =
      run_command({"osslsigncode", "sign", "-certs", certificate.string(), "-key", key.string(), "-n", "Hello",
                   "-in", packed.string(), "-out", signed_file.string()});
  ASSERT_EQ(signed_result.status, 0) << signed_result.output << signed_result.error;

  const command_result verified =
      run_command({"osslsigncode", "verify", "-CAfile", certificate.string(), signed_file.string()});
  EXPECT_EQ(verified.status, 0) << verified.output << verified.error;
  EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;

  const command_result listed = run_packer({"list", signed_file.string()});
  EXPECT_EQ(listed.status, 0) << listed.error;
  EXPECT_EQ(listed.output, run_packer({"list", packed.string()}).output);

  const command_result ran = run_under_wine(signed_file, {"signed"}, tree.path());
  EXPECT_EQ(ran.status, 0) << ran.error;
  EXPECT_EQ(ran.output.substr(0, ran.output.find("(I ran")), "Hello, signed!\r\n");

  // The attached data's header followed by the zstd magic number occurs
  // once, in the resource section; one byte after it is changed.
  std::string bytes = read_file(signed_file);
  const size_t attached =
      bytes.find(std::string(std::begin(attached_format::start_bytes), std::end(attached_format::start_bytes)));
  ASSERT_NE(attached, std::string::npos);
  bytes[attached + 20] = static_cast<char>(bytes[attached + 20] ^ 0x01);
  const fs::path tampered = tree / "hello-tampered.exe";
  std::ofstream(tampered, std::ios::binary) << bytes;
  const command_result broken =
      run_command({"osslsigncode", "verify", "-CAfile", certificate.string(), tampered.string()});
  EXPECT_NE(broken.status, 0) << broken.output;
}

}  // namespace
