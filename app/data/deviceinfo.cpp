#include "deviceinfo.h"

#include "core/handletable.h"

#include <cstring>

int DEVICE_INFO::AddRef()
{
    return __atomic_add_fetch(&RefCount, 1, __ATOMIC_ACQ_REL);
}

int DEVICE_INFO::Release()
{
    // The thread that takes the count below 1 is the only one that frees.
    const int left = __atomic_sub_fetch(&RefCount, 1, __ATOMIC_ACQ_REL);
    if (left < 1)
        delete this;
    return left;
}

void DEVICE_INFO::Assign(const DEVICE_INFO &other)
{
    if (&other == this)
        return;
    std::memcpy(this, &other, offsetof(DEVICE_INFO, RefCount));
}

void DEVICE_INFO::Clear()
{
    std::memset(this, 0, sizeof(DEVICE_INFO));
}

void *DEVICE_INFO::GetTreeItem() const
{
    return TokenToPointer(TreeItem);
}

void DEVICE_INFO::SetTreeItem(const void *item)
{
    TreeItem = PointerToToken(item);
}

void DEVICE_INFO::SetText(char *field, size_t width, const char *text)
{
    if (width == 0)
        return;
    if (!text) {
        field[0] = '\0';
        return;
    }
    size_t len = std::strlen(text);
    if (len >= width) {
        len = width - 1;
        // Do not leave half of a UTF-8 sequence at the end.
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memmove(field, text, len);
    std::memset(field + len, 0, width - len);
}
