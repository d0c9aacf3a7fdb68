// PodBuffer: the store's growable buffers of plain values. The members that add
// values are defined here, so that the store's loops over rows compile them in;
// the rest, and the buffers the store uses, are in podbuffer.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace store::detail {

// Growable buffer of trivially copyable values on malloc/realloc, so that large
// buffers grow by remapping instead of copying (and never hold two copies).
template <typename T>
class PodBuffer
{
public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer &) = delete;
    PodBuffer &operator=(const PodBuffer &) = delete;
    PodBuffer(PodBuffer &&other) noexcept;
    PodBuffer &operator=(PodBuffer &&other) noexcept;
    ~PodBuffer();

    std::size_t size() const { return _size; }
    std::size_t capacity() const { return _capacity; }
    bool empty() const { return _size == 0; }
    T *data() { return _data; }
    const T *data() const { return _data; }
    T &operator[](std::size_t i) { return _data[i]; }
    const T &operator[](std::size_t i) const { return _data[i]; }

    void reserve(std::size_t wanted);
    // Room for `extra` more values, growing by half the capacity at least.
    void grow_for(std::size_t extra);
    void resize(std::size_t size);  // new values are left uninitialised
    // `size` values, every one zero (a buffer that gets memory of its own
    // gets it zeroed by the system and is not written again).
    void zero_fill(std::size_t size);
    void push_back(T value);
    void append(const T *values, std::size_t count);
    void clear() { _size = 0; }
    void release();  // clears and frees the memory
    // Gives back the room beyond the values held (for a buffer that is done growing).
    void shrink_to_fit();

private:
    void free_memory();

    T *_data = nullptr;
    std::size_t _size = 0;
    std::size_t _capacity = 0;
    std::size_t _mapped_bytes = 0;  // a large buffer's own mapping; 0 while on the heap
};

template <typename T>
void PodBuffer<T>::grow_for(std::size_t extra)
{
    if (extra <= _capacity - _size)
        return;
    const std::size_t needed = _size + extra;
    reserve(std::max({needed, _capacity + _capacity / 2, std::size_t(64)}));
}

template <typename T>
void PodBuffer<T>::resize(std::size_t size)
{
    reserve(size);
    _size = size;
}

template <typename T>
void PodBuffer<T>::push_back(T value)
{
    grow_for(1);
    _data[_size++] = value;
}

template <typename T>
void PodBuffer<T>::append(const T *values, std::size_t count)
{
    if (count == 0)
        return;
    grow_for(count);
    std::memcpy(_data + _size, values, count * sizeof(T));
    _size += count;
}

}  // namespace store::detail
