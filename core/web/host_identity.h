#pragma once

#include <optional>
#include <string>
#include <string_view>

// One identity per host, whatever its spelling: "xn--mller-fotos-thb.test", "müller-fotos.test",
// "MÜLLER-FOTOS.TEST", "m%C3%BCller-fotos.test" and "m&uuml;ller-fotos.test" are one host. Hosts
// are compared in their ASCII form and shown in their Unicode form where that is safe to read.
// Pure functions; any thread.
namespace tuvaro::core {

// The form hosts are compared in: character references and percent escapes decoded, then mapped
// by UTS #46 (IDNA, nontransitional) to the ASCII form, which is lower case. A host IDNA refuses
// (an IP literal in brackets, an over-long label) is compared decoded and case-folded.
std::string HostKey(std::string_view host);

// The form an address keeps its host in: mapped by UTS #46 (character references and percent
// escapes decoded, every letter lower case, normalised) in its Unicode form, so that
// "MÜNCHEN-partner.test", "m%C3%BCnchen-partner.test" and "xn--mnchen-partner-gsb.test" are all
// kept as "münchen-partner.test". A host IDNA refuses keeps its spelling with ASCII letters
// lower-cased.
std::string NormalHost(std::string_view host);

// The form a user reads: the Unicode form of HostKey ("xn--mller-fotos-thb.test" shows as
// "müller-fotos.test"), but as browsers do, a label that mixes scripts (Latin with Cyrillic) or
// could pass for one of ASCII letters ("аррӏе", all Cyrillic) keeps its ASCII form
// ("xn--80ak6aa92e.com"). A host IDNA refuses is shown as written. Not for comparing: NormalHost.
std::string HostForDisplay(std::string_view host);

// `url` with its host in the form a user reads (HostForDisplay); everything else as written. An
// address without a readable host comes back unchanged.
std::string URLForDisplay(std::string_view url);

// `address` ("local@domain") with its domain in ASCII form, as a mail header carries it when the
// server does not take UTF-8 (RFC 5321/5322); the local part stays. An address without '@', or
// whose domain IDNA refuses, comes back unchanged.
std::string EmailAddressWithAsciiDomain(std::string_view address);

// The ASCII form of a percent-decoded domain as a browser computes it (UTS #46, nontransitional,
// lengths and hyphens unchecked), lower case; nothing when IDNA refuses it.
std::optional<std::string> DomainToAscii(std::string_view domain);

}  // namespace tuvaro::core
