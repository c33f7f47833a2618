// The compositor's end of a test socket: everything the client has written so far.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

#include "tessary/base/types.h"

namespace tessary::testing_support {

// Reads without blocking until nothing is left. Passed descriptors are appended to
// `descriptors`, or closed when it is null.
inline std::vector<u8> receive_all(int fd, std::vector<s32>* descriptors) {
    std::vector<u8> bytes;
    for (;;) {
        u8 chunk[4096];
        alignas(cmsghdr) u8 control[CMSG_SPACE(16 * sizeof(s32))] = {};
        iovec vector = {chunk, sizeof chunk};
        msghdr message = {};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t received = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (received <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + received);
        for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed; passed = CMSG_NXTHDR(&message, passed)) {
            s64 count = s64(passed->cmsg_len - CMSG_LEN(0)) / s64(sizeof(s32));
            const s32* data = reinterpret_cast<const s32*>(CMSG_DATA(passed));
            for (s64 i = 0; i < count; i += 1) {
                if (descriptors) {
                    descriptors->push_back(data[i]);
                } else {
                    close(data[i]);
                }
            }
        }
    }
    return bytes;
}

}  // namespace tessary::testing_support
