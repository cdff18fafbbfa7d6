#include <gtest/gtest.h>

#include <windows.h>

#include "paths/private_security.h"

namespace {

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE expected[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof expected;
  return CreateWellKnownSid(type, nullptr, expected, &size) && EqualSid(sid, expected);
}

// Wine reads descriptors back only roughly, so the descriptor that the
// launcher passes is checked here, entry by entry.
TEST(PrivateSecurity, GrantsFullControlToSystemAdministratorsAndOwnerOnly) {
  const SECURITY_ATTRIBUTES* attributes = private_directory_attributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(attributes->bInheritHandle);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  EXPECT_NE(control & SE_DACL_PRESENT, 0);

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &list, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->AceCount, 3);

  const WELL_KNOWN_SID_TYPE trustees[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerRightsSid};
  for (DWORD index = 0; index < 3; ++index) {
    ACCESS_ALLOWED_ACE* entry = nullptr;
    ASSERT_TRUE(GetAce(list, index, reinterpret_cast<void**>(&entry)));
    EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(entry->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(entry->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    EXPECT_TRUE(is_well_known(&entry->SidStart, trustees[index])) << "entry " << index;
  }
}

}  // namespace
