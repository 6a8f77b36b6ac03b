#pragma once
// Root reads, writes and removes files whatever their mode and their folder's: the calling thread
// gives up that override while the object lives (from its effective capabilities only, so that it
// can take it back). For tests of files and folders a user could not use.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelk::test {

class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileAccessOverride() {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

} // namespace zelk::test
