// PodBuffer's memory: reserving, freeing and moving it (on Linux a large buffer
// has a mapping of its own), and the kinds of value the store keeps in buffers.
#include "core/podbuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace store::detail {

namespace {

// From this size on, a buffer lives in a mapping of its own (whole pages).
constexpr std::size_t MAPPED_FROM = std::size_t(1) << 20;
constexpr std::size_t MAPPED_PAGE = 4096;

}  // namespace

template <typename T>
PodBuffer<T>::PodBuffer(PodBuffer &&other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)),
      _capacity(std::exchange(other._capacity, 0)),
      _mapped_bytes(std::exchange(other._mapped_bytes, 0))
{
}

template <typename T>
PodBuffer<T> &PodBuffer<T>::operator=(PodBuffer &&other) noexcept
{
    if (this != &other) {
        free_memory();
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
        _capacity = std::exchange(other._capacity, 0);
        _mapped_bytes = std::exchange(other._mapped_bytes, 0);
    }
    return *this;
}

template <typename T>
PodBuffer<T>::~PodBuffer()
{
    free_memory();
}

template <typename T>
void PodBuffer<T>::free_memory()
{
#ifdef __linux__
    if (_mapped_bytes != 0) {
        ::munmap(_data, _mapped_bytes);
        _mapped_bytes = 0;
        return;
    }
#endif
    std::free(_data);
}

template <typename T>
void PodBuffer<T>::reserve(std::size_t wanted)
{
    if (wanted <= _capacity)
        return;
    if (wanted > std::numeric_limits<std::size_t>::max() / sizeof(T) - MAPPED_PAGE)
        throw std::bad_alloc();
#ifdef __linux__
    // A large buffer gets a mapping of its own: growing it then moves page
    // tables instead of copying the bytes, which for a list of hundreds of
    // thousands of rows would stall the turn that adds rows.
    if (wanted * sizeof(T) >= MAPPED_FROM) {
        const std::size_t bytes = (wanted * sizeof(T) + MAPPED_PAGE - 1) / MAPPED_PAGE * MAPPED_PAGE;
        void *grown = _mapped_bytes != 0
            ? ::mremap(_data, _mapped_bytes, bytes, MREMAP_MAYMOVE)
            : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        if (_mapped_bytes == 0) {
            if (_size != 0)
                std::memcpy(grown, _data, _size * sizeof(T));
            std::free(_data);
        }
        _data = static_cast<T *>(grown);
        _mapped_bytes = bytes;
        _capacity = bytes / sizeof(T);
        return;
    }
#endif
    void *grown = std::realloc(_data, wanted * sizeof(T));
    if (!grown)
        throw std::bad_alloc();
    _data = static_cast<T *>(grown);
    _capacity = wanted;
}

template <typename T>
void PodBuffer<T>::zero_fill(std::size_t size)
{
    const bool empty_before = _capacity == 0;
    reserve(size);
    if (!(empty_before && _mapped_bytes != 0))
        std::memset(_data, 0, size * sizeof(T));
    _size = size;
}

template <typename T>
void PodBuffer<T>::shrink_to_fit()
{
    if (_size == _capacity)
        return;
    if (_size == 0) {
        release();
        return;
    }
#ifdef __linux__
    if (_mapped_bytes != 0) {
        const std::size_t bytes = (_size * sizeof(T) + MAPPED_PAGE - 1) / MAPPED_PAGE * MAPPED_PAGE;
        if (bytes < _mapped_bytes && ::mremap(_data, _mapped_bytes, bytes, 0) != MAP_FAILED) {
            _mapped_bytes = bytes;
            _capacity = bytes / sizeof(T);
        }
        return;
    }
#endif
    if (void *shrunk = std::realloc(_data, _size * sizeof(T))) {
        _data = static_cast<T *>(shrunk);
        _capacity = _size;
    }
}

template <typename T>
void PodBuffer<T>::release()
{
    free_memory();
    _data = nullptr;
    _size = 0;
    _capacity = 0;
}

template class PodBuffer<char>;
template class PodBuffer<std::uint8_t>;
template class PodBuffer<std::uint16_t>;
template class PodBuffer<std::uint32_t>;
template class PodBuffer<std::uint64_t>;

}  // namespace store::detail
