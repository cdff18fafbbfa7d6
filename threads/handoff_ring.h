#pragma once
#include <windows.h>

// The one shape in which the launcher's threads hand work to one another: a
// ring of `slot_count` items under one lock. The one producer waits for a
// free slot, fills it outside the lock and publishes it; producers among
// several put their item, which fills the slot under the lock (two that
// filled outside it would fill the same slot). Consumers take the items
// in the order they were published. A slot is free again once its item is
// released: a consumer that reads an item in place releases it when done
// (the reader, from a decoded window, the decoding thread's producer), one
// that copies the item out releases it as it takes it (a closing thread,
// which several run at once). `finished` counts the items whose work is
// done, for whoever waits for all of them. Every count is under the lock,
// and counts only grow: slot N % slot_count holds item N.
template <typename Item, unsigned slot_count>
struct handoff_ring {
  Item slots[slot_count];
  unsigned published = 0;
  unsigned taken = 0;
  unsigned released = 0;
  unsigned finished = 0;
  bool stopping = false;  // no slot is handed out any more
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE item_published = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE slot_released = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE item_finished = CONDITION_VARIABLE_INIT;
};

// Empties a ring that no thread uses, for a new round of work.
template <typename Item, unsigned slot_count>
void reset_ring(handoff_ring<Item, slot_count>& ring) {
  ring.published = ring.taken = ring.released = ring.finished = 0;
  ring.stopping = false;
}

// Under the ring's lock: returns once a slot is free or the ring is stopping.
template <typename Item, unsigned slot_count>
void wait_for_room_locked(handoff_ring<Item, slot_count>& ring) {
  while (ring.published - ring.released == slot_count && !ring.stopping) {
    SleepConditionVariableSRW(&ring.slot_released, &ring.lock, INFINITE, 0);
  }
}

// The slot for the next item once one is free, to fill and then publish;
// null once the ring is stopping.
template <typename Item, unsigned slot_count>
Item* wait_for_free_slot(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  wait_for_room_locked(ring);
  Item* slot = ring.stopping ? nullptr : &ring.slots[ring.published % slot_count];
  ReleaseSRWLockExclusive(&ring.lock);
  return slot;
}

template <typename Item, unsigned slot_count>
void publish(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  ++ring.published;
  WakeConditionVariable(&ring.item_published);
  ReleaseSRWLockExclusive(&ring.lock);
}

// wait_for_free_slot and publish at once, for a producer among several: the
// item copied in. Returns false, putting nothing, once the ring is stopping.
template <typename Item, unsigned slot_count>
bool put(handoff_ring<Item, slot_count>& ring, const Item& item) {
  AcquireSRWLockExclusive(&ring.lock);
  wait_for_room_locked(ring);
  const bool room = !ring.stopping;
  if (room) {
    ring.slots[ring.published++ % slot_count] = item;
    WakeConditionVariable(&ring.item_published);
  }
  ReleaseSRWLockExclusive(&ring.lock);
  return room;
}

// Under the ring's lock: the oldest item not yet taken, once there is one.
template <typename Item, unsigned slot_count>
Item& take_locked(handoff_ring<Item, slot_count>& ring) {
  while (ring.taken == ring.published) {
    SleepConditionVariableSRW(&ring.item_published, &ring.lock, INFINITE, 0);
  }
  return ring.slots[ring.taken++ % slot_count];
}

// The oldest item not yet taken, once there is one, to read in place and
// release when done.
template <typename Item, unsigned slot_count>
const Item& take(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  const Item& item = take_locked(ring);
  ReleaseSRWLockExclusive(&ring.lock);
  return item;
}

// Frees the slot of the oldest item taken and not yet released.
template <typename Item, unsigned slot_count>
void release(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  ++ring.released;
  WakeConditionVariable(&ring.slot_released);
  ReleaseSRWLockExclusive(&ring.lock);
}

// take and release at once, for a consumer among several: the item copied out.
template <typename Item, unsigned slot_count>
Item take_and_release(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  const Item item = take_locked(ring);
  ++ring.released;
  WakeConditionVariable(&ring.slot_released);
  ReleaseSRWLockExclusive(&ring.lock);
  return item;
}

template <typename Item, unsigned slot_count>
void finish(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  ++ring.finished;
  WakeAllConditionVariable(&ring.item_finished);
  ReleaseSRWLockExclusive(&ring.lock);
}

// Returns once the work of every item published is finished.
template <typename Item, unsigned slot_count>
void wait_until_all_finished(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  while (ring.finished != ring.published) {
    SleepConditionVariableSRW(&ring.item_finished, &ring.lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&ring.lock);
}

// Hands no slot out any more: a producer waiting for one gets null.
template <typename Item, unsigned slot_count>
void stop(handoff_ring<Item, slot_count>& ring) {
  AcquireSRWLockExclusive(&ring.lock);
  ring.stopping = true;
  WakeAllConditionVariable(&ring.slot_released);
  ReleaseSRWLockExclusive(&ring.lock);
}
