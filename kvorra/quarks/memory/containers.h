// The library's owned strings and containers. They never throw: each keeps an
// allocation-failed flag that the caller turns into -52000 with KvCheckAllocation.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "quarks/memory/memory.h"

namespace nKvPxieSM_4_0_1 {

// Standard allocator over the allocation hook; the containers below catch its bad_alloc.
template <class T>
struct tKvAllocator {
    using value_type = T;
    tKvAllocator() = default;
    template <class U>
    tKvAllocator(const tKvAllocator<U>&) {}
    T* allocate(size_t n) {
        void* memory = KvAllocateRaw(n * sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, size_t) { KvFreeRaw(p); }
    template <class U>
    bool operator==(const tKvAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const tKvAllocator<U>&) const { return false; }
};

// Shared flag and the one place that turns a refused allocation into the flag.
class tAllocationFlag {
public:
    bool AllocationFailed() const { return failed_; }
    void ResetAllocationFlag() { failed_ = false; }

protected:
    template <class F>
    bool Try(F&& operation) {
        try {
            operation();
            return true;
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return false;
        }
    }

private:
    bool failed_ = false;
};

// A zero-ended byte string.
class tString : public tAllocationFlag {
public:
    tString() = default;
    // Copies are made by the containers (keys, elements), whose operations catch a
    // refused allocation and set their own flag, so a failed copy throws to them rather
    // than leaving an empty text behind. Library code copies with Assign.
    tString(const tString& other) {
        if (!Assign(other)) throw std::bad_alloc();
    }
    tString& operator=(const tString& other) {
        if (this != &other && !Assign(other)) throw std::bad_alloc();
        return *this;
    }
    tString(tString&&) noexcept = default;
    tString& operator=(tString&&) noexcept = default;

    bool Assign(const char* text) { return Assign(text, text == nullptr ? 0 : std::strlen(text)); }
    bool Assign(const char* text, size_t length) {
        return Try([&] { text_.assign(text == nullptr ? "" : text, text == nullptr ? 0 : length); });
    }
    bool Assign(const tString& other) { return Assign(other.CStr(), other.Length()); }
    bool Append(const char* text) { return Append(text, std::strlen(text)); }
    bool Append(const char* text, size_t length) { return Try([&] { text_.append(text, length); }); }
    bool Append(const tString& other) { return Append(other.CStr(), other.Length()); }
    bool Append(char c) { return Try([&] { text_.push_back(c); }); }
    void Clear() { text_.clear(); }

    const char* CStr() const { return text_.c_str(); }
    size_t Length() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }
    char operator[](size_t i) const { return text_[i]; }

    // Whole text, byte for byte.
    bool Equals(const char* text) const {
        const size_t length = std::strlen(text);
        return Length() == length && std::memcmp(CStr(), text, length) == 0;
    }
    // Byte order: unsigned comparison of the common length, the shorter first on a tie.
    int Compare(const tString& other) const {
        const size_t common = Length() < other.Length() ? Length() : other.Length();
        const int c = std::memcmp(CStr(), other.CStr(), common);
        if (c != 0) return c;
        return Length() < other.Length() ? -1 : (Length() > other.Length() ? 1 : 0);
    }
    bool operator<(const tString& other) const { return Compare(other) < 0; }
    bool operator==(const tString& other) const { return Compare(other) == 0; }

private:
    std::basic_string<char, std::char_traits<char>, tKvAllocator<char>> text_;
};

// A zero-ended UTF-16 string.
class tWideString : public tAllocationFlag {
public:
    bool Assign(const char16_t* text, size_t length) {
        return Try([&] { text_.assign(text, length); });
    }
    const char16_t* CStr() const { return text_.c_str(); }
    size_t Length() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }
    void Clear() { text_.clear(); }

private:
    std::basic_string<char16_t, std::char_traits<char16_t>, tKvAllocator<char16_t>> text_;
};

template <class T>
class tVector : public tAllocationFlag {
public:
    bool PushBack(const T& value) { return Try([&] { items_.push_back(value); }); }
    bool PushBack(T&& value) { return Try([&] { items_.push_back(std::move(value)); }); }
    // New elements are value-initialised.
    bool Resize(size_t count) { return Try([&] { items_.resize(count); }); }
    void EraseAt(size_t index) { items_.erase(items_.begin() + static_cast<ptrdiff_t>(index)); }
    void Clear() { items_.clear(); }
    size_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T, tKvAllocator<T>> items_;
};

// Ordered map, unique keys.
template <class K, class V, class Less = std::less<K>>
class tMap : public tAllocationFlag {
    using Storage = std::map<K, V, Less, tKvAllocator<std::pair<const K, V>>>;

public:
    // False when the key was present (nothing changes) or the map could not allocate.
    bool Insert(const K& key, V value) {
        bool inserted = false;
        Try([&] { inserted = items_.emplace(key, std::move(value)).second; });
        return inserted;
    }
    // Moves the key in, sparing a copy of the strings it owns. `key` may be moved from
    // even when the key was present.
    bool Insert(K&& key, V value) {
        bool inserted = false;
        Try([&] { inserted = items_.emplace(std::move(key), std::move(value)).second; });
        return inserted;
    }
    V* Find(const K& key) {
        auto it = items_.find(key);
        return it == items_.end() ? nullptr : &it->second;
    }
    const V* Find(const K& key) const {
        auto it = items_.find(key);
        return it == items_.end() ? nullptr : &it->second;
    }
    bool Erase(const K& key) { return items_.erase(key) != 0; }
    void Clear() { items_.clear(); }
    size_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    auto erase(typename Storage::iterator it) { return items_.erase(it); }

private:
    Storage items_;
};

// Ordered map with repeated keys; an equal key goes after those already held.
template <class K, class V, class Less = std::less<K>>
class tMultiMap : public tAllocationFlag {
    using Storage = std::multimap<K, V, Less, tKvAllocator<std::pair<const K, V>>>;

public:
    bool Insert(const K& key, V value) {
        return Try([&] { items_.emplace(key, std::move(value)); });
    }
    auto EqualRange(const K& key) { return items_.equal_range(key); }
    auto EqualRange(const K& key) const { return items_.equal_range(key); }
    size_t Count(const K& key) const { return items_.count(key); }
    auto erase(typename Storage::iterator it) { return items_.erase(it); }
    void Clear() { items_.clear(); }
    size_t Size() const { return items_.size(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    Storage items_;
};

// Records -52000 (with the container-status unit as the file) when `container` failed.
void KvCheckAllocation(const tAllocationFlag& container, tStatus& status);

}  // namespace nKvPxieSM_4_0_1
