#include "install_messages.h"

#include <msiquery.h>

#include "msi_handle.h"

namespace korvane {

namespace {

void Send(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
  const MsiHandle record(MsiCreateRecord(1));
  if (!record.Get()) return;
  // The text as a field, not as the template, which would read a folder's
  // "[...]" as a property and drop it.
  MsiRecordSetStringW(record.Get(), 0, L"[1]");
  MsiRecordSetStringW(record.Get(), 1, text.c_str());
  MsiProcessMessage(install, kind, record.Get());
}

}  // namespace

void LogLine(MSIHANDLE install, const std::wstring& line) {
  Send(install, INSTALLMESSAGE_INFO, line);
}

void ShowError(MSIHANDLE install, const std::wstring& text) {
  Send(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), text);
}

UINT FailInstall(MSIHANDLE install, const std::wstring& text) {
  ShowError(install, text);
  return ERROR_INSTALL_FAILURE;
}

}  // namespace korvane
