#pragma once

// A system library opened on its first use, by its shared-object name, instead of being linked:
// a process that never needs it neither loads it nor the libraries it brings, nor pays their
// relocation at start. Header-only, so that the command-line tool uses it too.
//
// Table is a struct of function pointers with a member
//     template <class Bind> void bind(Bind&& bind)
// that calls bind(pointer, "name") for each of them.

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>

namespace Ivra {

template <class Table> class LibraryOnDemand {
public:
    explicit LibraryOnDemand(const char* soname) : mSoname(soname) {}
    LibraryOnDemand(const LibraryOnDemand&) = delete;
    LibraryOnDemand& operator=(const LibraryOnDemand&) = delete;

    // The bound functions, or null when the library cannot be opened or lacks one of them
    // (failure() says why). The library is opened on the first call only.
    const Table* get()
    {
        std::call_once(mOnce, [this] { open(); });
        return mLoaded ? &mTable : nullptr;
    }

    // Whether an earlier get() opened the library (never opens it).
    bool isOpen() const { return mLoaded.load(std::memory_order_acquire); }

    // Why get() answered null ("" before it was called or when it succeeded).
    const std::string& failure() const { return mFailure; }

    const char* soname() const { return mSoname; }

private:
    void open()
    {
        // Kept open for the life of the process: the functions stay valid for every caller.
        void* handle = dlopen(mSoname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            mFailure = why != nullptr ? why : "not found";
            return;
        }
        bool all = true;
        mTable.bind([&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (fn == nullptr && all) {
                all = false;
                mFailure = std::string("the function ") + name + " is missing";
            }
        });
        mLoaded.store(all, std::memory_order_release);
    }

    const char* mSoname;
    std::once_flag mOnce;
    std::atomic<bool> mLoaded{false};
    std::string mFailure;
    Table mTable{};
};

} // namespace Ivra
