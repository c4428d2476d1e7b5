#pragma once
// Records the paths the file layer opens for reading or examines by name while it lives.

#include <map>
#include <mutex>
#include <string>

#include "core/platform/FileSystem.h"

namespace IvraTest {

class PathLog {
public:
    PathLog()
    {
        sLog = this;
        mPrevious = Ivra::FileSystem::setPathObserver(&PathLog::observe);
    }
    ~PathLog()
    {
        Ivra::FileSystem::setPathObserver(mPrevious);
        sLog = nullptr;
    }
    PathLog(const PathLog&) = delete;
    PathLog& operator=(const PathLog&) = delete;

    int opens(const std::string& path) const { return count(mOpens, path); }
    int looks(const std::string& path) const { return count(mLooks, path); }
    // Opens and looks together: how often the name was asked about.
    int asked(const std::string& path) const { return opens(path) + looks(path); }
    // Every name asked about, with how often.
    std::map<std::string, int> askedNames() const
    {
        std::lock_guard<std::mutex> hold(mMutex);
        std::map<std::string, int> all = mLooks;
        for (const auto& [path, n] : mOpens)
            all[path] += n;
        return all;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mOpens.clear();
        mLooks.clear();
    }

private:
    static void observe(Ivra::FileSystem::PathUse use, const std::string& path)
    {
        if (PathLog* log = sLog) {
            std::lock_guard<std::mutex> hold(log->mMutex);
            ++(use == Ivra::FileSystem::PathUse::kOpen ? log->mOpens : log->mLooks)[path];
        }
    }
    int count(const std::map<std::string, int>& m, const std::string& path) const
    {
        std::lock_guard<std::mutex> hold(mMutex);
        const auto it = m.find(path);
        return it == m.end() ? 0 : it->second;
    }

    static inline PathLog* sLog = nullptr;
    Ivra::FileSystem::PathObserver mPrevious = nullptr;
    mutable std::mutex mMutex;
    std::map<std::string, int> mOpens;
    std::map<std::string, int> mLooks;
};

} // namespace IvraTest
