#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/acl.h>
#include <sys/xattr.h>

namespace tanvo::test
{
/** The file's access control list (ACL_TYPE_ACCESS) or, for a folder, its default list, as
    "user::rw-,user:65534:r--,..." with numeric ids; empty when it cannot be read. */
inline std::string aclTextOf (const juce::File& file, acl_type_t type = ACL_TYPE_ACCESS)
{
    const auto acl = ::acl_get_file (file.getFullPathName().toRawUTF8(), type);

    if (acl == nullptr)
        return {};

    auto* text = ::acl_to_any_text (acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string result (text != nullptr ? text : "");
    ::acl_free (text);
    ::acl_free (acl);
    return result;
}

/** Sets the list from its text ("u::rw-,u:65534:r--,g::---,m::r--,o::---"); 0 or the errno. */
inline int setAcl (const juce::File& file, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    const auto acl = ::acl_from_text (text);

    if (acl == nullptr)
        return errno;

    const auto result = ::acl_set_file (file.getFullPathName().toRawUTF8(), type, acl) == 0 ? 0 : errno;
    ::acl_free (acl);
    return result;
}

/** Sets the extended attribute; 0 or the errno (ENOTSUP where the file system keeps none). */
inline int setAttribute (const juce::File& file, const char* name, const std::string& value)
{
    return ::setxattr (file.getFullPathName().toRawUTF8(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

/** The extended attribute's value; "(none)" when the file has no such attribute. */
inline std::string attributeOf (const juce::File& file, const char* name)
{
    char value[256] = {};
    const auto length = ::getxattr (file.getFullPathName().toRawUTF8(), name, value, sizeof (value));
    return length < 0 ? std::string ("(none)") : std::string (value, (size_t) length);
}
/** Expects the file to hold the attribute with that value where setting it had succeeded
    (setError 0); where the file system refused it (as some temporary file systems refuse user.*
    attributes), says that it was not checked. */
inline void expectAttributeKept (const juce::File& file, const char* name, const std::string& value, int setError)
{
    if (setError != 0)
    {
        std::cout << "[ NOTE ] " << name << " not checked: this file system refuses it (" << std::strerror (setError) << ")\n";
        return;
    }

    EXPECT_EQ (attributeOf (file, name), value) << name;
}
} // namespace tanvo::test
