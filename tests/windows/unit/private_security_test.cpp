/*
 * Builds the security descriptor for a private directory and reads it back through the Windows
 * access-control functions. The parameterized test passes the elevation in, so both variants are
 * checked in full whatever rights the test run has. The last test covers the choice between them,
 * by comparing the descriptor made for this process with its actual elevation.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "paths/private_security.h"

namespace {

// A SID that cannot be created counts as no match, so the expectation fails instead of comparing
// unset bytes.
bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE expected[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof expected;
  return CreateWellKnownSid(type, nullptr, expected, &size) && EqualSid(sid, expected);
}

struct descriptor_case {
  bool elevated;
  bool owner_is_administrators;  // else no owner: the system's default owner
  bool high_no_write_up_label;   // else no system list at all
};

class PrivateSecurity : public testing::TestWithParam<descriptor_case> {};

// Wine reads descriptors back only roughly and enforces none of them, so
// the descriptor that the launcher passes is checked here, entry by entry,
// for an elevated process and for one that is not, whichever this is.
TEST_P(PrivateSecurity, DescriptorEntryByEntry) {
  const descriptor_case& test = GetParam();
  const PSECURITY_DESCRIPTOR descriptor = build_private_directory_descriptor(test.elevated);
  ASSERT_NE(descriptor, nullptr);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  // Protection keeps inheritable entries of the parent directory from being added to the three
  // below.
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  EXPECT_NE(control & SE_DACL_PRESENT, 0);

  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  if (test.owner_is_administrators) {
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(is_well_known(owner, WinBuiltinAdministratorsSid));
  } else {
    EXPECT_EQ(owner, nullptr);
  }

  BOOL present = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  ASSERT_TRUE(present);
  // A list that is present but null would grant everyone full access, so presence alone is not
  // enough.
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->AceCount, 3);
  // The order matters, as entries are compared by index. The last SID stands for whoever owns the
  // object, so no user's SID has to be known here.
  const WELL_KNOWN_SID_TYPE trustees[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerRightsSid};
  for (DWORD index = 0; index < 3; ++index) {
    ACCESS_ALLOWED_ACE* entry = nullptr;
    ASSERT_TRUE(GetAce(list, index, reinterpret_cast<void**>(&entry)));
    EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Both flags are needed for files and subdirectories created inside to receive the entry too.
    EXPECT_EQ(entry->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(entry->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    // SidStart is the first part of the SID stored in the entry itself, so its address serves as
    // the SID.
    EXPECT_TRUE(is_well_known(&entry->SidStart, trustees[index])) << "entry " << index;
  }

  PACL system_list = nullptr;
  present = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &system_list, &defaulted));
  if (test.high_no_write_up_label) {
    ASSERT_TRUE(present);
    ASSERT_NE(system_list, nullptr);
    ASSERT_EQ(system_list->AceCount, 1);
    SYSTEM_MANDATORY_LABEL_ACE* label = nullptr;
    ASSERT_TRUE(GetAce(system_list, 0, reinterpret_cast<void**>(&label)));
    EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(label->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // This mask denies writing to processes of lower integrity, even where the access list would
    // allow it.
    EXPECT_EQ(label->Mask, static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
    EXPECT_TRUE(is_well_known(&label->SidStart, WinHighLabelSid));
  } else {
    EXPECT_FALSE(present);
  }
  // The owner, lists and entries read above point into this block, so it is freed last.
  LocalFree(descriptor);
}

INSTANTIATE_TEST_SUITE_P(ByElevation, PrivateSecurity,
                         testing::Values(descriptor_case{true, true, true}, descriptor_case{false, false, false}));

TEST(PrivateSecurity, ThisProcessGetsTheDescriptorOfItsElevation) {
  const PSECURITY_DESCRIPTOR descriptor = private_directory_descriptor();
  ASSERT_NE(descriptor, nullptr);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  // Only the elevated variant names an owner, so its presence tells which one was built.
  EXPECT_EQ(owner != nullptr, process_is_elevated());
}

}  // namespace
