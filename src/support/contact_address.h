#pragma once
// The forms a contact's address may take: one plain mail address, or an http(s) web address.

#include <QString>

// True for one plain address (local@domain.tld, no name, no spaces or control characters, at most
// 254 characters): the only form a contact's mail may take.
bool IsMailAddress(const QString& Address);
// True for an http:// or https:// address with a host and no spaces or control characters.
bool IsHookUrl(const QString& Url);
// A web hook as lists and logs show it: its login and its query (a chat robot's key) left out,
// "?…" standing for a query ("https://chat.example/robot/send?…"); empty for none.
QString HookWithoutKey(const QString& Hook);
