#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/support/scratch_directory.h"
#include "threads/file_closer.h"
#include "threads/handoff_ring.h"

// The hand-over between the launcher's threads and the closing threads
// built on it, with threads of the test's own on both ends.
namespace {

constexpr DWORD patience_ms = 10000;
// Long enough that a thread which was not held back would have got past.
constexpr DWORD held_back_ms = 200;

struct item {
  unsigned number;
  bool failed;
};

using ring = handoff_ring<item, 4>;

// A thread running `body` on `context`, joined when it goes out of scope.
class thread {
 public:
  thread(LPTHREAD_START_ROUTINE body, void* context)
      : handle_(CreateThread(nullptr, 0, body, context, 0, nullptr)) {}
  ~thread() {
    WaitForSingleObject(handle_, patience_ms);
    CloseHandle(handle_);
  }
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;
  bool ended_within(DWORD milliseconds) const { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

struct production {
  ring* hand_over;
  unsigned count;
  unsigned fails_at;  // the item that carries a failure; the producer stops after it
};

DWORD WINAPI produce(void* context) {
  production* work = static_cast<production*>(context);
  for (unsigned number = 0; number < work->count; ++number) {
    item* slot = wait_for_free_slot(*work->hand_over);
    if (slot == nullptr) {
      return 1;
    }
    *slot = {number, number == work->fails_at};
    publish(*work->hand_over);
    if (number == work->fails_at) {
      return 0;
    }
  }
  return 0;
}

// Items come out in the order they went in, however many more than the ring
// holds; an item that tells of a failure comes in its place, after every
// item before it and before nothing after (the producer stops there).
TEST(HandoffRing, ItemsComeInOrderAndAFailureInItsPlace) {
  const struct {
    const char* name;
    unsigned count;
    unsigned fails_at;
  } cases[] = {{"no failure", 1000, 1000}, {"a failure at item 357", 1000, 357}, {"a failure first", 10, 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ring hand_over;
    production work = {&hand_over, test.count, test.fails_at};
    thread producer(produce, &work);
    std::vector<unsigned> seen;
    for (;;) {
      const item& taken = take(hand_over);
      const item copy = taken;
      release(hand_over);
      seen.push_back(copy.number);
      if (copy.failed) {
        EXPECT_EQ(copy.number, test.fails_at);
        break;
      }
      if (seen.size() == test.count) {
        break;
      }
    }
    ASSERT_TRUE(producer.ended_within(patience_ms));
    const unsigned expected = test.fails_at < test.count ? test.fails_at + 1 : test.count;
    ASSERT_EQ(seen.size(), expected);
    for (unsigned index = 0; index < seen.size(); ++index) {
      ASSERT_EQ(seen[index], index);
    }
    EXPECT_EQ(hand_over.published, expected) << "nothing was published after the failure";
  }
}

// Until the producer has filled the ring's four slots (or ten seconds).
void wait_until_full(ring& hand_over) {
  for (int waited = 0; waited < 1000; ++waited) {
    AcquireSRWLockExclusive(&hand_over.lock);
    const bool full = hand_over.published - hand_over.released == 4;
    ReleaseSRWLockExclusive(&hand_over.lock);
    if (full) {
      return;
    }
    Sleep(10);
  }
}

DWORD WINAPI take_one(void* context) {
  const item copy = take_and_release(*static_cast<ring*>(context));
  return copy.number;
}

// A full ring holds the producer back until a slot is released; an empty one
// holds the consumer back until an item is published.
TEST(HandoffRing, AFullRingHoldsTheProducerAndAnEmptyOneTheConsumer) {
  ring hand_over;
  production work = {&hand_over, 5, 5};
  thread producer(produce, &work);
  wait_until_full(hand_over);
  ASSERT_EQ(hand_over.published, 4u);
  EXPECT_FALSE(producer.ended_within(held_back_ms)) << "a fifth item went into a ring of four";
  EXPECT_EQ(hand_over.published, 4u);
  for (unsigned number = 0; number < 5; ++number) {
    EXPECT_EQ(take_and_release(hand_over).number, number);
  }
  EXPECT_TRUE(producer.ended_within(patience_ms));

  thread consumer(take_one, &hand_over);
  EXPECT_FALSE(consumer.ended_within(held_back_ms)) << "an item was taken from an empty ring";
  *wait_for_free_slot(hand_over) = {41, false};
  publish(hand_over);
  EXPECT_TRUE(consumer.ended_within(patience_ms));
}

// Stopping the ring lets a producer that waits for a slot go, with none.
TEST(HandoffRing, StoppingReleasesAProducerWaitingForASlot) {
  ring hand_over;
  production work = {&hand_over, 100, 100};
  thread producer(produce, &work);
  wait_until_full(hand_over);
  EXPECT_FALSE(producer.ended_within(held_back_ms));
  stop(hand_over);
  EXPECT_TRUE(producer.ended_within(patience_ms));
  EXPECT_EQ(hand_over.published, 4u);
  EXPECT_EQ(wait_for_free_slot(hand_over), nullptr);
}

struct finishing {
  ring* hand_over;
  std::atomic<unsigned> done{0};
};

DWORD WINAPI finish_slowly(void* context) {
  finishing* work = static_cast<finishing*>(context);
  for (unsigned count = 0; count < 8; ++count) {
    take_and_release(*work->hand_over);
    Sleep(20);
    ++work->done;
    finish(*work->hand_over);
  }
  return 0;
}

// The wait for all returns once the work of every item is finished, not
// when the items are merely taken.
TEST(HandoffRing, TheWaitForAllEndsWhenEveryItemsWorkIsFinished) {
  finishing work;
  ring hand_over;
  work.hand_over = &hand_over;
  thread worker(finish_slowly, &work);
  for (unsigned number = 0; number < 8; ++number) {
    *wait_for_free_slot(hand_over) = {number, false};
    publish(hand_over);
  }
  wait_until_all_finished(hand_over);
  EXPECT_EQ(work.done.load(), 8u);
}

struct putting {
  ring* hand_over;
  unsigned producer;
};

constexpr unsigned items_per_producer = 20000;

DWORD WINAPI put_many(void* context) {
  const putting* work = static_cast<const putting*>(context);
  for (unsigned number = 0; number < items_per_producer; ++number) {
    put(*work->hand_over, item{work->producer * items_per_producer + number, false});
  }
  return 0;
}

// Producers that put at the same time each fill a slot of their own: every
// item comes out once, each producer's in its order. Filled outside the
// lock, two would fill the same slot and one item would be lost, another
// come out twice.
TEST(HandoffRing, ProducersPuttingAtOnceLoseNoItem) {
  constexpr unsigned producers = 4;
  ring hand_over;
  std::vector<putting> work;
  for (unsigned producer = 0; producer < producers; ++producer) {
    work.push_back({&hand_over, producer});
  }
  std::vector<unsigned> seen(producers * items_per_producer, 0);
  std::vector<unsigned> next(producers, 0);
  unsigned out_of_order = 0;
  {
    std::vector<std::unique_ptr<thread>> threads;
    for (putting& one : work) {
      threads.push_back(std::make_unique<thread>(put_many, &one));
    }
    for (unsigned count = 0; count < producers * items_per_producer; ++count) {
      const unsigned number = take_and_release(hand_over).number;
      ASSERT_LT(number, seen.size());
      ++seen[number];
      unsigned& expected = next[number / items_per_producer];
      out_of_order += number % items_per_producer != expected;
      expected = number % items_per_producer + 1;
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1u), static_cast<long>(seen.size()));
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_EQ(hand_over.published, producers * items_per_producer);
}

HANDLE open_alone(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Files handed over are closed, flushed or not, however many more than
// wait at once: once the wait for them returns, each can be opened again by
// an open that shares nothing. A file whose flush fails (a handle that may
// not write) is closed all the same.
TEST(FileCloser, EveryFileHandedOverIsClosedOnceTheWaitReturns) {
  const scratch_directory scratch;
  std::vector<std::wstring> paths;
  for (unsigned index = 0; index < 3 * closing_capacity; ++index) {
    paths.push_back(scratch / (L"file" + std::to_wstring(index)));
    const bool read_only = index % 7 == 3;
    const HANDLE file = open_alone(paths.back(), read_only ? GENERIC_READ : GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (!read_only) {
      ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    }
    close_file_later(file, index % 2 == 0);
  }
  wait_for_closed_files();
  for (const std::wstring& path : paths) {
    const HANDLE again = open_alone(path, GENERIC_READ);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "still open: " << std::string(path.begin(), path.end());
    if (again != INVALID_HANDLE_VALUE) {
      CloseHandle(again);
    }
  }
}

}  // namespace

namespace {

// The parts of a file, handed over last part first, are each written at
// their own offset whichever thread takes them; the file is closed once
// they are. More parts than buffers: handing over waits for buffers that
// the closing threads give back, several at once. Several files, for a
// buffer handed out twice shows only now and then.
TEST(FileCloser, PartsHandedOverInAnyOrderAreWrittenAtTheirOffsets) {
  const scratch_directory scratch;
  constexpr unsigned files = 8;
  constexpr unsigned parts = 3 * content_buffer_count;
  constexpr DWORD part_size = 1000;
  for (unsigned round = 0; round < files; ++round) {
    const std::wstring path = scratch / (L"parts" + std::to_wstring(round) + L".bin");
    const HANDLE file = open_alone(path, GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string expected(parts * part_size, '\0');
    for (unsigned part = parts; part-- > 0;) {
      unsigned char* const content = take_content_buffer();
      for (DWORD index = 0; index < part_size; ++index) {
        content[index] = static_cast<unsigned char>('a' + (part * 7 + round + index) % 26);
        expected[part * part_size + index] = static_cast<char>(content[index]);
      }
      hand_over_file_work({file, WriteFile, content, part_size, static_cast<unsigned long long>(part) * part_size,
                           false, part % 2 == 0});
    }
    wait_for_closed_files();
    close_file_later(file, false);
    wait_for_closed_files();
    EXPECT_EQ(read_file(path), expected) << "file " << round;
  }
  EXPECT_EQ(first_failed_write(), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
