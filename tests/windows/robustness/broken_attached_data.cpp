/*
 * Builds damaged or unusual attached data for the launcher, each case paired with the outcomes a
 * run on it may end in. A case goes through up to three layers: a stream of entries, the zstd
 * frames that hold it, and the resource that wraps the frames in a header, zero bytes and a count;
 * each mutation spoils one of them. The base entries and their laid-out streams are built once and
 * shared, so the case builders work on copies. All choices come from one generator seeded with the
 * mutation and the seed, so adding, removing or reordering a draw changes what an existing seed
 * produces.
 */
#include "tests/support/encoding.h"
#include "tests/windows/robustness/broken_attached_data.h"

#include <zstd.h>

#include <algorithm>
#include <stdexcept>

#include "tests/windows/support/launcher_fixture.h"

namespace {

// splitmix64: the same numbers from the same seed on every platform, which
// the standard library's distributions do not promise.
class random_numbers {
 public:
  explicit random_numbers(std::uint64_t seed) : state_(seed) {}
  // Unsigned wraparound is part of the algorithm: the sum and both products are taken modulo 2^64.
  // The state steps by an odd constant, so it goes through all 2^64 values before one repeats.
  std::uint64_t next() {
    std::uint64_t value = (state_ += 0x9E3779B97F4A7C15ull);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
  }
  // A number in [0, count).
  size_t below(size_t count) { return static_cast<size_t>(next() % count); }
  // Both ends are included: between(1, 5) is 1 + below(5), so 1 to 5. Low must not exceed high,
  // and below must not be given 0, which would divide by zero.
  size_t between(size_t low, size_t high) { return low + below(high - low + 1); }

 private:
  std::uint64_t state_;
};

// Where each entry's fields lie in an entry stream.
struct entry_fields {
  // Byte offsets from the start of the stream, except name_units, which counts 16-bit units
  // without the closing zero unit.
  size_t name;
  size_t name_units;
  size_t size;
  size_t content;
};

// The offsets hold only as long as no bytes are inserted or removed before them. Overwriting a
// size in place keeps them valid; taking out a zero unit does not.
struct laid_out_stream {
  bytes stream;
  std::vector<entry_fields> entries;
  size_t terminator;
};

// Repeatable text of the letters a to t. The low 16 bits of the state are dropped because in a
// generator of this kind they repeat after short periods. With seed 1 the first state is
// 1103527590, shifted 16838, modulo 20 gives 18, so the text starts with 's'.
std::string filler(size_t length, unsigned seed) {
  std::string text(length, ' ');
  unsigned state = seed;
  for (char& unit : text) {
    state = state * 1103515245u + 12345u;
    unit = static_cast<char>('a' + (state >> 16) % 20);
  }
  return text;
}

// The valid attached data the mutations start from: the program first, then
// files in directories, an empty one, and enough bytes for several windows
// and blocks. With `real_program` false the first entry is text, so that a
// mutation that changes content bytes can never start a changed program.
std::vector<fixture_entry> make_base_entries(bool real_program) {
  // Entry 0 has to stay the program: long_name_case renames it as such, and draws its other
  // targets from index 1 up.
  return {{L"program.exe", real_program ? read_test_program(L"probe_child.exe") : filler(3000, 1)},
          {L"lib\\pkg\\data.bin", filler(70000, 2)},
          {L"empty.txt", ""},
          {L"notes\\readme.txt", filler(5000, 3)},
          {L"lib\\second.dat", filler(40000, 4)}};
}

// The first call builds both lists, whichever is asked for, so the test program's file has to be
// readable even for cases that use only text.
const std::vector<fixture_entry>& base_entries(bool real_program) {
  static const std::vector<fixture_entry> with_program = make_base_entries(true);
  static const std::vector<fixture_entry> with_text = make_base_entries(false);
  return real_program ? with_program : with_text;
}

// Walks the layout entry_stream writes: the name in two-byte units, a zero unit, an eight-byte
// size, the content. For "program.exe" with 3000 bytes of text, the name is at 0, the size at 2 *
// 12 = 24, the content at 32 and the next entry at 3032. A change to the format has to be made
// here too, or mutations hit the wrong bytes.
laid_out_stream lay_out(const std::vector<fixture_entry>& entries) {
  laid_out_stream result;
  result.stream = entry_stream(entries);
  size_t offset = 0;
  for (const fixture_entry& entry : entries) {
    entry_fields fields = {};
    fields.name = offset;
    fields.name_units = entry.name.size();
    fields.size = offset + 2 * (entry.name.size() + 1);
    fields.content = fields.size + 8;
    result.entries.push_back(fields);
    offset = fields.content + entry.content.size();
  }
  result.terminator = offset;
  return result;
}

const laid_out_stream& base_stream(bool real_program) {
  static const laid_out_stream with_program = lay_out(base_entries(true));
  static const laid_out_stream with_text = lay_out(base_entries(false));
  return real_program ? with_program : with_text;
}

// The half-open range [from, to); from must not exceed to, nor to the size of the whole.
bytes part(const bytes& whole, size_t from, size_t to) {
  return bytes(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(to));
}

void append(bytes& to, const bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Low byte first. Overwrites eight bytes that must already be there; the buffer does not grow.
void put_u64_at(bytes& out, size_t offset, std::uint64_t value) {
  for (int index = 0; index < 8; ++index) {
    out[offset + index] = static_cast<unsigned char>(value >> (8 * index));
  }
}

// Offsets, within a frame, of each block's header; the frame header of a
// frame without content size or dictionary is 6 bytes.
std::vector<size_t> block_starts(const bytes& frame) {
  std::vector<size_t> starts;
  size_t offset = 6;
  for (;;) {
    starts.push_back(offset);
    // The three header bytes form a little-endian number: bit 0 marks the last block, bits 1 and 2
    // the type, the rest is the size. For 45 00 00 (hex) that is last, type 2, size 8, so a block
    // at offset 6 ends at 17. The loop stops only at a last-block bit, so the frame must be
    // intact.
    const unsigned header = frame[offset] | frame[offset + 1] << 8 | frame[offset + 2] << 16;
    const unsigned type = header >> 1 & 3;
    const size_t size = type == 1 ? 1 : header >> 3;  // an RLE block stores one byte
    offset += 3 + size;
    if ((header & 1) != 0) {
      return starts;
    }
  }
}

// The stream cut into `count` frames at random places.
bytes split_into_frames(const bytes& stream, size_t count, random_numbers& random) {
  // Both ends of the stream count as cuts, so count frames need count + 1 of them. New cuts lie
  // strictly inside and differ from each other, so no frame is empty; the stream needs at least
  // count bytes, or the loop never ends.
  std::vector<size_t> cuts = {0, stream.size()};
  while (cuts.size() < count + 1) {
    const size_t cut = random.between(1, stream.size() - 1);
    if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) {
      cuts.push_back(cut);
    }
  }
  // Cuts are drawn in random order; unsorted, the pieces would not join up to the stream again.
  std::sort(cuts.begin(), cuts.end());
  bytes frames;
  for (size_t index = 0; index + 1 < cuts.size(); ++index) {
    append(frames, zstd_frame(part(stream, cuts[index], cuts[index + 1])));
  }
  return frames;
}

// The declared length and the number of bytes that follow are separate, so a frame can lie about
// its size. Zstandard reserves sixteen magic numbers for skippable frames, hence the random low
// four bits.
bytes skippable(size_t declared, size_t actual, random_numbers& random) {
  bytes frame;
  encoding::put_u32(frame, 0x184D2A50u + static_cast<std::uint32_t>(random.below(16)));
  encoding::put_u32(frame, static_cast<std::uint32_t>(declared));
  for (size_t index = 0; index < actual; ++index) {
    frame.push_back(static_cast<unsigned char>(random.next()));
  }
  return frame;
}

std::wstring long_name(size_t units) {
  std::wstring name(units, L'n');
  // Components of 100 units: Linux, under Wine, takes at most 255 bytes.
  for (size_t index = 100; index + 1 < units; index += 101) {
    name[index] = L'\\';
  }
  return name;
}

// Climbing paths, rooted and device paths, reserved device names, a stream name, trailing dots and
// spaces, and empty components. A case's description gives only the index into this list, so its
// order is part of what a reported case means.
std::vector<std::wstring> hostile_names(const std::wstring& outside) {
  return {L"..\\escape.txt", L"..\\..\\escape.txt", L"lib\\..\\..\\escape.txt", L"lib/../../escape.txt",
          L"..", L".", L"...\\escape.txt", L"\\escape.txt", L"/escape.txt",
          outside + L"\\escape.txt", L"\\\\?\\" + outside + L"\\escape.txt", L"\\\\.\\" + outside + L"\\escape.txt",
          L"\\\\localhost\\c$\\escape.txt", L"C:escape.txt", L"escape.txt:stream", L"CON", L"nul.txt",
          L"lib\\COM1\\escape.txt", L"trailing.", L"trailing ", L"lib\\\\escape.txt", L"lib\\"};
}

broken_case header_case(random_numbers& random) {
  bytes resource = attached_data(base_entries(false));
  std::string what;
  if (random.below(3) == 0) {
    const size_t keep = random.below(3);
    resource.resize(keep);
    what = "resource of " + std::to_string(keep) + " bytes";
  } else {
    // A random byte can equal the one it replaces. The loop goes round only while the header is
    // still intact, so in the end exactly one byte differs.
    do {
      resource[random.below(3)] = static_cast<unsigned char>(random.next());
    } while (std::equal(resource.begin(), resource.begin() + attached_format::header_size, attached_format::header));
    what = "header bytes " + std::to_string(resource[0]) + " " + std::to_string(resource[1]) + " " +
           std::to_string(resource[2]);
  }
  return {mutation::header, 0, what, resource, {outcome::header_failure}, true};
}

broken_case truncation_case(random_numbers& random) {
  const bytes frame = zstd_frame(base_stream(true).stream);
  const bytes whole = attached_resource(frame);
  const std::vector<size_t> blocks = block_starts(frame);
  // Block offsets count from the start of the frame, cuts from the start of the resource, so the
  // three header bytes are added each time.
  const size_t frame_end = 3 + frame.size();
  size_t cut = 0;
  std::string where;
  switch (random.below(8)) {
    case 0: cut = random.below(3); where = "inside the header"; break;
    case 1: cut = 3; where = "after the header"; break;
    case 2: cut = 3 + random.between(1, 5); where = "inside the frame header"; break;
    case 3: {
      const size_t block = random.below(blocks.size());
      cut = 3 + blocks[block];
      where = "at the start of block " + std::to_string(block);
      break;
    }
    case 4: {
      const size_t block = random.below(blocks.size());
      const size_t end = block + 1 < blocks.size() ? blocks[block + 1] : frame.size();
      // Stays clear of both block boundaries, which case 3 covers. A block header alone takes
      // three bytes, so the range is never empty.
      cut = 3 + random.between(blocks[block] + 1, end - 1);
      where = "inside block " + std::to_string(block);
      break;
    }
    case 5: cut = frame_end; where = "at the end of the frame"; break;
    case 6: cut = frame_end + random.between(1, 2); where = "inside the zero bytes"; break;
    // Keeps 0 to 7 of the count's eight bytes, so the count is never complete.
    default: cut = frame_end + 3 + random.below(8); where = "inside the count"; break;
  }
  // Once the whole frame is there, the complete stream can be decoded, so a loss in the zero bytes
  // or the count still expects a normal run.
  const outcome result = cut < 3 ? outcome::header_failure
                         : cut < frame_end ? outcome::decode_failure
                                           : outcome::normal_run;
  // The first block starts at 6 in the frame, so up to a cut at 9 no byte of any block is left and
  // no entry can be decoded.
  const bool nothing = cut <= 3 + blocks[0];
  const std::string what = "cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()) + ", " + where;
  return {mutation::truncation, 0, what, part(whole, 0, cut), {result}, nothing};
}

broken_case size_past_end_case(random_numbers& random) {
  laid_out_stream laid = base_stream(true);
  const size_t entry = random.below(laid.entries.size());
  // Everything from this entry's content to the end of the stream, later entries and terminator
  // included. A size up to this would only swallow what follows. For the last entry it is 40000 +
  // 2, so the near misses run from 40003 to 40066.
  const std::uint64_t rest = laid.stream.size() - laid.entries[entry].content;
  // Values that go wrong in narrower or signed arithmetic: the first has 32 zero low bits, the
  // second only the sign bit set, and the third wraps round when anything is added to it.
  constexpr std::uint64_t huge[] = {1ull << 32, 1ull << 63, ~0ull};
  const std::uint64_t size = random.below(2) == 0 ? rest + random.between(1, 64) : huge[random.below(3)];
  put_u64_at(laid.stream, laid.entries[entry].size, size);
  return {mutation::size_past_end, 0, "entry " + std::to_string(entry) + " of size " + std::to_string(size),
          attached_resource(zstd_frame(laid.stream)), {outcome::decode_failure}, false};
}

broken_case unterminated_name_case(random_numbers& random) {
  laid_out_stream laid = base_stream(true);
  const size_t entry = random.below(laid.entries.size());
  const entry_fields& fields = laid.entries[entry];
  if (random.below(2) == 0) {
    // The stream ends inside the name.
    const size_t units = random.between(1, fields.name_units);
    // Even when all the units are kept, the cut falls before the zero unit, so the name is never
    // closed.
    const bytes stream = part(laid.stream, 0, fields.name + 2 * units);
    return {mutation::unterminated_name, 0,
            "stream ends after " + std::to_string(units) + " units of name " + std::to_string(entry),
            attached_resource(zstd_frame(stream)), {outcome::decode_failure}, entry == 0};
  }
  // The zero unit taken out: the name runs on into the size and content.
  const size_t zero = fields.name + 2 * fields.name_units;
  laid.stream.erase(laid.stream.begin() + static_cast<std::ptrdiff_t>(zero),
                    laid.stream.begin() + static_cast<std::ptrdiff_t>(zero + 2));
  // Where the name now ends depends on the bytes behind it, so no single outcome is expected. For
  // data.bin the size 70000 reads as the units 1170, 0001, 0000 (hex): the name gains two units,
  // and the size is then taken from two zero bytes and six bytes of content.
  return {mutation::unterminated_name, 0, "zero unit of name " + std::to_string(entry) + " taken out",
          attached_resource(zstd_frame(laid.stream)), any_launcher_end, false};
}

broken_case long_name_case(random_numbers& random) {
  std::vector<fixture_entry> entries = base_entries(true);
  if (random.below(5) == 0) {
    // The program itself at a path longer than MAX_PATH: Wine starts none
    // from there, and once faulted inside the launcher trying.
    std::wstring name = long_name(1019);
    name += L".exe";
    entries[0].name = name;
    return {mutation::long_name, 0, "the program named with 1023 units", attached_data(entries),
            {outcome::normal_run, outcome::launch_failure}, false};
  }
  const size_t entry = random.between(1, entries.size() - 1);
  constexpr size_t lengths[] = {1023, 1024, 1025, 2048, 5000};
  const size_t length = lengths[random.below(5)];
  if (random.below(4) == 0) {
    // The long name is where the stream ends, without a zero unit.
    entries.resize(entry);
    bytes stream = entry_stream(entries);
    // Drops the terminator, so that the long name follows directly on the last entry kept.
    stream.resize(stream.size() - 2);
    for (wchar_t unit : long_name(length)) {
      stream.push_back(static_cast<unsigned char>(unit));
      stream.push_back(static_cast<unsigned char>(unit >> 8));
    }
    // A name of 1023 units leaves room for a zero unit in 1024, so here the end of the stream is
    // met first. From 1024 units on, the buffer is full before the missing zero unit matters.
    const outcome result = length < 1024 ? outcome::decode_failure : outcome::text_buffer_full;
    return {mutation::long_name, 0, "stream ends in a name of " + std::to_string(length) + " units",
            attached_resource(zstd_frame(stream)), {result}, false};
  }
  entries[entry].name = long_name(length);
  const outcome result = length < 1024 ? outcome::normal_run : outcome::text_buffer_full;
  return {mutation::long_name, 0, "entry " + std::to_string(entry) + " named with " + std::to_string(length) + " units",
          attached_data(entries), {result}, false};
}

broken_case second_frame_case(random_numbers& random) {
  const bytes& stream = base_stream(true).stream;
  const size_t count = random.between(2, 4);
  // Frames set one after another decode to the joined content, so entries and even names may run
  // across a frame boundary without changing the result.
  bytes frames = split_into_frames(stream, count, random);
  std::string what = "stream in " + std::to_string(count) + " frames";
  if (random.below(2) == 0) {
    bytes garbage(random.between(1, 5000));
    for (unsigned char& unit : garbage) {
      unit = static_cast<unsigned char>(random.next());
    }
    // The noise is a well-formed frame, but its content comes after the stream's terminator, so
    // the run is still expected to be normal.
    append(frames, zstd_frame(garbage));
    what += ", then a frame of noise";
  }
  return {mutation::second_frame, 0, what, attached_resource(frames), {outcome::normal_run}, false};
}

broken_case skippable_frame_case(random_numbers& random) {
  const bytes& stream = base_stream(true).stream;
  if (random.below(4) == 0) {
    // Declares more bytes than the resource has left: the decoder waits for
    // input that never comes.
    const bytes frame = zstd_frame(stream);
    bytes frames = skippable(frame.size() + 11 + random.between(1, 1000), random.below(100), random);
    append(frames, frame);
    return {mutation::skippable_frame, 0, "skippable frame running past the end, before the frame",
            attached_resource(frames), {outcome::decode_failure}, true};
  }
  const size_t count = random.between(1, 3);
  const size_t cut = count == 1 ? 0 : random.between(1, stream.size() - 1);
  // One frame when count is 1, two for both other values.
  std::vector<bytes> pieces = {zstd_frame(part(stream, 0, count == 1 ? stream.size() : cut))};
  if (count > 1) {
    pieces.push_back(zstd_frame(part(stream, cut, stream.size())));
  }
  bytes frames;
  size_t inserted = 0;
  // Runs one step past the last piece, so skippable frames can also follow the final frame. Each
  // gap gets 0 to 2 of them, and a case may end up with none at all.
  for (size_t index = 0; index <= pieces.size(); ++index) {
    const size_t before = random.below(3);
    for (size_t skip = 0; skip < before; ++skip) {
      const size_t size = random.below(200);
      append(frames, skippable(size, size, random));
      ++inserted;
    }
    if (index < pieces.size()) {
      append(frames, pieces[index]);
    }
  }
  return {mutation::skippable_frame, 0,
          std::to_string(inserted) + " skippable frames around " + std::to_string(pieces.size()) + " frames",
          attached_resource(frames), {outcome::normal_run}, false};
}

broken_case zero_bytes_case(random_numbers& random) {
  const bytes& stream = base_stream(true).stream;
  const bool terminated = random.below(2) == 0;
  // The last two bytes of the stream are its terminator. The expected outcome hangs on them alone,
  // whatever stands in place of the zero bytes.
  const bytes frame = zstd_frame(terminated ? stream : part(stream, 0, stream.size() - 2));
  bytes tail;
  std::string what;
  switch (random.below(3)) {
    case 0: what = "no zero bytes"; break;
    case 1:
      tail = {static_cast<unsigned char>(random.next()), static_cast<unsigned char>(random.next()),
              static_cast<unsigned char>(random.next())};
      what = "other bytes in place of the zero bytes";
      break;
    default:
      // Takes the bytes of start_bytes that come right after the header. A decoder that read on
      // past the frame would see another one beginning here.
      tail = bytes(attached_format::start_bytes + attached_format::header_size,
                   attached_format::start_bytes + attached_format::header_size + attached_format::zero_fill_size);
      what = "the start of a frame magic in place of the zero bytes";
      break;
  }
  what += terminated ? "" : ", and no terminator in the stream";
  return {mutation::zero_bytes, 0, what, attached_resource(frame, tail),
          {terminated ? outcome::normal_run : outcome::decode_failure}, false};
}

broken_case window_case(random_numbers& random) {
  // The top five bits are an exponent over 1 KiB, the low three add eighths. 0x88 is 2^27 bytes,
  // 128 MiB; 0x89 adds an eighth for 144 MiB, the smallest window tried here.
  const unsigned char descriptor = static_cast<unsigned char>(random.between(0x89, 0xFF));
  const bytes frame = zstd_frame(base_stream(true).stream, descriptor);
  return {mutation::window_over_limit, 0, "window descriptor " + std::to_string(descriptor), attached_resource(frame),
          {outcome::decode_failure}, true};
}

broken_case frame_header_flip_case(random_numbers& random) {
  bytes resource = attached_resource(zstd_frame(base_stream(false).stream));
  // Bytes 3 to 8 of the resource are the six of the frame header. Some flips, such as one that
  // only alters the window size, may leave the frame decodable, so every launcher end is accepted.
  const size_t offset = 3 + random.below(6);
  const unsigned bit = static_cast<unsigned>(random.below(8));
  resource[offset] ^= static_cast<unsigned char>(1u << bit);
  return {mutation::frame_header_flip, 0, "bit " + std::to_string(bit) + " of byte " + std::to_string(offset),
          resource, any_launcher_end, false};
}

broken_case bit_flip_case(random_numbers& random) {
  bytes resource = attached_resource(zstd_frame(base_stream(false).stream));
  const size_t flips = random.between(1, 8);
  std::string what;
  for (size_t flip = 0; flip < flips; ++flip) {
    // The same bit can be drawn twice and flip back, so a case may hold fewer changes than it
    // lists, or none.
    const size_t offset = random.below(resource.size());
    const unsigned bit = static_cast<unsigned>(random.below(8));
    resource[offset] ^= static_cast<unsigned char>(1u << bit);
    what += (flip == 0 ? "bits " : ", ") + std::to_string(offset) + "." + std::to_string(bit);
  }
  return {mutation::bit_flip, 0, what + " of " + std::to_string(resource.size()), resource, any_launcher_end, false};
}

broken_case hostile_name_case(random_numbers& random, const std::wstring& outside) {
  std::vector<fixture_entry> entries = base_entries(true);
  const std::vector<std::wstring> names = hostile_names(outside);
  const size_t entry = random.below(entries.size());
  const size_t choice = random.below(names.size());
  entries[entry].name = names[choice];
  // The flag is true only for the first entry, as no other entry comes before it in the stream.
  return {mutation::hostile_name, 0,
          "entry " + std::to_string(entry) + " named with hostile name " + std::to_string(choice),
          attached_data(entries), {outcome::open_failure}, entry == 0};
}

}  // namespace

const char* mutation_name(mutation kind) {
  switch (kind) {
    case mutation::header: return "header";
    case mutation::truncation: return "truncation";
    case mutation::size_past_end: return "size_past_end";
    case mutation::unterminated_name: return "unterminated_name";
    case mutation::long_name: return "long_name";
    case mutation::second_frame: return "second_frame";
    case mutation::skippable_frame: return "skippable_frame";
    case mutation::zero_bytes: return "zero_bytes";
    case mutation::window_over_limit: return "window_over_limit";
    case mutation::frame_header_flip: return "frame_header_flip";
    case mutation::bit_flip: return "bit_flip";
    case mutation::hostile_name: return "hostile_name";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new mutation is left out.
  return "?";
}

std::vector<std::wstring> child_arguments() {
  return {L"exit", std::to_wstring(child_exit_code)};
}

broken_case make_broken_case(mutation kind, std::uint64_t seed, const std::wstring& outside) {
  // Gives each mutation its own sequence for the same seed: seed 3 with kind 2 starts from 770.
  // The enumerators' numeric values are part of this, so reordering them changes the cases behind
  // known seeds.
  random_numbers random(seed * 0x100 + static_cast<std::uint64_t>(kind));
  broken_case made = [&] {
    switch (kind) {
      case mutation::header: return header_case(random);
      case mutation::truncation: return truncation_case(random);
      case mutation::size_past_end: return size_past_end_case(random);
      case mutation::unterminated_name: return unterminated_name_case(random);
      case mutation::long_name: return long_name_case(random);
      case mutation::second_frame: return second_frame_case(random);
      case mutation::skippable_frame: return skippable_frame_case(random);
      case mutation::zero_bytes: return zero_bytes_case(random);
      case mutation::window_over_limit: return window_case(random);
      case mutation::frame_header_flip: return frame_header_flip_case(random);
      case mutation::bit_flip: return bit_flip_case(random);
      case mutation::hostile_name: return hostile_name_case(random, outside);
    }
    throw std::logic_error("unknown mutation");
  }();
  // The builders leave the seed at 0; it is filled in here, so that a case can be made again from
  // its kind and seed.
  made.seed = seed;
  return made;
}
