#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "attached/format.h"
#include "splash/splash_format.h"
#include "tests/support/encoding.h"
#include "tests/support/pe_image.h"
#include "tests/windows/support/launcher_fixture.h"

// A resource's entry declares its size, and nothing but the image's own
// sections bounds it: a size that runs past the section its data starts in
// is damage, told as damaged attached data is, before anything is written.
namespace {

void add_resource(const std::wstring& path, unsigned type, unsigned id, const bytes& content) {
  const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(UpdateResourceW(update, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id),
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), const_cast<unsigned char*>(content.data()),
                              static_cast<DWORD>(content.size())));
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
}

TEST(ResourceBounds, ASizeThatRunsPastItsSectionIsRefusedBeforeAnythingIsWritten) {
  const bytes stream = entry_stream({{L"probe_child.exe", read_test_program(L"probe_child.exe")}});
  // After the real frame, a skippable one that claims far more than there
  // is: a decoder told the resource is that large would read on past it.
  bytes frames = zstd_frame(stream);
  const bytes skipped = encoding::skippable_frame({});
  frames.insert(frames.end(), skipped.begin(), skipped.begin() + 4);
  encoding::put_u32(frames, 0x7FFF0000u);
  const bytes splash = {'F', 'S', 'P', 'L', 16, 0, 16, 0};
  const struct {
    const char* name;
    unsigned id;
  } cases[] = {{"the attached data", attached_format::resource_id}, {"the splash", splash_format::resource_id}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    for (const bool honest : {true, false}) {
      SCOPED_TRACE(honest ? "its size as written" : "its size past its section");
      launcher_run run(attached_resource(frames, {}));
      add_resource(run.launcher, splash_format::resource_type, splash_format::resource_id, splash);
      if (!honest) {
        std::string image = read_file(run.launcher);
        const auto entry = pe_image::resource_data_entry(image, attached_format::resource_type,
                                                         static_cast<std::uint16_t>(test.id));
        ASSERT_TRUE(entry.has_value());
        for (int byte = 0; byte < 4; ++byte) {
          image[*entry + 4 + byte] = static_cast<char>(0x7FFFFFF0u >> (8 * byte));
        }
        write_file(run.launcher, image);
      }
      const process_result result = run.run({L"exit", L"7"});
      if (honest) {
        EXPECT_EQ(result.exit_code, 7u) << result.output << result.error;
        continue;
      }
      EXPECT_EQ(result.exit_code, launcher_failed);
      EXPECT_EQ(result.output, decode_failure);
      EXPECT_EQ(result.error, "");
      EXPECT_EQ(list_directory(run.temp), L"") << "nothing was written";
    }
  }
}

}  // namespace
