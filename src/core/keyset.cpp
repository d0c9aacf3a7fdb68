// KeySet: the store's flat hash set of path keys, growing a few slots per insert.
#include "core/store.h"

#include <algorithm>
#include <utility>

namespace store::detail {

std::size_t KeySet::home(Key key, std::size_t slot_count)
{
    // The key's high 32 bits scaled to the slot count (no power of two needed;
    // there are fewer than 2^32 slots, as rows are Qt's int rows).
    return static_cast<std::size_t>(((key >> 32) * static_cast<std::uint64_t>(slot_count)) >> 32);
}

bool KeySet::find(const PodBuffer<Key> &table, Key key)
{
    const std::size_t n = table.size();
    if (n == 0)
        return false;
    for (std::size_t i = home(key, n);; i = i + 1 == n ? 0 : i + 1) {
        const Key k = table[i];
        if (k == key)
            return true;
        if (k == 0)
            return false;
    }
}

bool KeySet::contains(Key key) const
{
    if (_count == 0 || key == 0)
        return false;
    return find(_slots, key) || (growing() && find(_old, key));
}

void KeySet::place(Key key)
{
    const std::size_t n = _slots.size();
    std::size_t i = home(key, n);
    while (_slots[i] != 0)
        i = i + 1 == n ? 0 : i + 1;
    _slots[i] = key;
}

void KeySet::move_some(std::size_t count)
{
    const std::size_t end = std::min(_old.size(), _moved + count);
    for (; _moved < end; ++_moved) {
        // A key inserted meanwhile went to the new table only, after a look
        // into both: no key of the old table is there yet.
        if (const Key key = _old[_moved]; key != 0)
            place(key);
    }
    if (_moved == _old.size()) {
        _old.release();
        _moved = 0;
    }
}

void KeySet::finish_growing()
{
    if (growing())
        move_some(_old.size());
}

void KeySet::reserve(std::size_t count)
{
    // At most 7/8 of the slots are used; growing by 3/8 keeps the table between
    // 64 % and 87.5 % full (about 10.5 bytes per key), and runs stay short
    // because keys are well-mixed hashes. A table grown by 3/8 takes about a
    // third of its old size in keys before it is full again, by which time
    // MOVE_STEP slots per insert have moved every old slot.
    const std::size_t wanted = count + count / 7 + 8;
    if (wanted <= _slots.size())
        return;
    finish_growing();
    PodBuffer<Key> larger;
    larger.zero_fill(std::max(wanted, _slots.size() + _slots.size() * 3 / 8));
    _old = std::exchange(_slots, std::move(larger));
    _moved = 0;
    if (_old.size() <= MOVE_STEP * 64)
        finish_growing();  // a small table moves at once
}

void KeySet::prefetch(Key key) const
{
#if defined(__GNUC__)
    if (!_slots.empty())
        __builtin_prefetch(_slots.data() + home(key, _slots.size()));
    if (growing())
        __builtin_prefetch(_old.data() + home(key, _old.size()));
#else
    (void)key;
#endif
}

bool KeySet::insert(Key key)
{
    if (key == 0)
        return false;  // never made by key_of_raw
    reserve(_count + 1);
    if (growing() && find(_old, key))
        return false;
    // One walk along the run: the key itself, or the free slot that ends it.
    const std::size_t n = _slots.size();
    std::size_t i = home(key, n);
    for (; _slots[i] != 0; i = i + 1 == n ? 0 : i + 1) {
        if (_slots[i] == key)
            return false;
    }
    _slots[i] = key;
    ++_count;
    if (growing())
        move_some(MOVE_STEP);
    return true;
}

bool KeySet::erase(Key key)
{
    if (_count == 0 || key == 0)
        return false;
    finish_growing();  // rare: the shift below works on one table
    const std::size_t n = _slots.size();
    std::size_t i = home(key, n);
    while (_slots[i] != key) {
        if (_slots[i] == 0)
            return false;
        i = i + 1 == n ? 0 : i + 1;
    }
    // Shift back every later key of the run that may live in the hole.
    std::size_t hole = i;
    for (std::size_t j = i + 1 == n ? 0 : i + 1; _slots[j] != 0; j = j + 1 == n ? 0 : j + 1) {
        const std::size_t h = home(_slots[j], n);
        // The key at j may move to the hole when its home is not in (hole, j] (cyclically).
        const bool home_between = hole <= j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (!home_between) {
            _slots[hole] = _slots[j];
            hole = j;
        }
    }
    _slots[hole] = 0;
    --_count;
    return true;
}

void KeySet::clear()
{
    _slots.release();
    _old.release();
    _moved = 0;
    _count = 0;
}

}  // namespace store::detail
