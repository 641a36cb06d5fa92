#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace plumbline {
namespace {

std::string fresh_name() { return "plumbline-test-" + std::to_string(std::random_device{}()); }

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The user's SID as the test reads it from its own token.
std::wstring own_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buffer(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text));
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

struct Handles {
  std::vector<HANDLE> all;
  ~Handles() {
    for (HANDLE handle : all) CloseHandle(handle);
  }
};

// Another program that made objects under the names of the copy's objects without the user's SID
// (the names every start once used): a start still runs as the first, and a later one still
// reaches it.
TEST(Win32SingleInstance, ObjectsUnderThePlainNamesStopNoStart) {
  const std::string name = fresh_name();
  const std::wstring plain = L"Local\\" + wide(name);
  Handles squatter;
  squatter.all.push_back(CreateMutexW(nullptr, TRUE, (plain + L".instance").c_str()));
  squatter.all.push_back(CreateEventW(nullptr, FALSE, FALSE, (plain + L".show").c_str()));
  squatter.all.push_back(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), (plain + L".process").c_str()));
  for (HANDLE handle : squatter.all) ASSERT_NE(handle, nullptr);

  SingleInstance running(name);
  EXPECT_TRUE(running.first()) << "the objects under the plain names passed for a running copy";
  {
    SingleInstance later(name);
    EXPECT_FALSE(later.first());
  }
  EXPECT_TRUE(running.show_requested()) << "a later start did not reach the running copy";
}

// The names carry the user's SID, and the objects' access list names the user alone.
TEST(Win32SingleInstance, TheObjectsAreTheUsersAlone) {
  const std::string name = fresh_name();
  SingleInstance running(name);
  ASSERT_TRUE(running.first());
  const std::wstring prefix = L"Local\\" + wide(name) + L"." + own_sid();
  Handles opened;
  opened.all.push_back(OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, (prefix + L".instance").c_str()));
  opened.all.push_back(OpenEventW(READ_CONTROL | SYNCHRONIZE, FALSE, (prefix + L".show").c_str()));
  opened.all.push_back(OpenFileMappingW(READ_CONTROL | FILE_MAP_READ, FALSE, (prefix + L".process").c_str()));
  for (HANDLE handle : opened.all) {
    ASSERT_NE(handle, nullptr) << "no object named " << std::string(prefix.begin(), prefix.end()) << ".*";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor),
              ERROR_SUCCESS);
    wchar_t* sddl = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &sddl, nullptr));
    const std::wstring text = sddl;
    LocalFree(sddl);
    LocalFree(descriptor);
    // One entry, for the user (whatever rights the generic ones map to for that kind of object).
    EXPECT_EQ(text.rfind(L"D:P(A;;", 0), 0u) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.substr(text.size() - own_sid().size() - 1), own_sid() + L")") << std::string(text.begin(), text.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), L'('), 1) << std::string(text.begin(), text.end());
  }
}

// An object under the copy's own name that the user may not open (made first by someone else,
// with an access list of theirs): the start runs, unguarded, rather than waiting and ending.
TEST(Win32SingleInstance, AnObjectTheUserMayNotOpenStopsNoStart) {
  const std::string name = fresh_name();
  PSECURITY_DESCRIPTOR nobody = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &nobody, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nobody, FALSE};
  Handles squatter;
  squatter.all.push_back(
      CreateMutexW(&attributes, TRUE, (L"Local\\" + wide(name) + L"." + own_sid() + L".instance").c_str()));
  LocalFree(nobody);
  ASSERT_NE(squatter.all[0], nullptr);
  if (HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + wide(name) + L"." + own_sid() + L".instance").c_str())) {
    CloseHandle(opened);
    GTEST_SKIP() << "this system lets anyone open an object whose access list names no one";
  }
  SingleInstance start(name);
  EXPECT_TRUE(start.first());
}

}  // namespace
}  // namespace plumbline
