#include "attached/own_resource.h"

const void* own_resource(unsigned type, unsigned id, DWORD& size) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  const HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  size = bytes != nullptr ? SizeofResource(nullptr, found) : 0;
  return bytes;
}
