// Deleting from the user's shared cookie storage the cookies whose domain
// contains a text.
#pragma once

// Takes one snapshot of the storage and deletes, in one transaction, every
// cookie whose domain contains the search text, ignoring case. The search
// text is `domainText` as "%s" formats it: its bytes read as UTF-8, NULL
// giving "(null)". Logs "cookieName=<search text>" once per deleted cookie,
// or one line saying why a store that cannot be swept was left unchanged.
// True when at least one cookie was deleted.
bool DeleteCookiesWhoseDomainContains(const char* domainText);
