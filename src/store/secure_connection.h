#pragma once

#include <string>
#include <vector>

#include "store/connection.h"

struct st_mysql;

namespace tavrino::store {

// What the option groups (and the settings typed in the dialog) ask of a secure connection (TLS).
//
// The client library reads most TLS keys of the groups it reads by itself (ssl-ca, ssl-capath,
// ssl-cert, ssl-key, ssl-cipher, ssl-crl, ssl-crlpath, ssl-fp, ssl-fp-list, ssl-passphrase,
// tls-version, ssl-verify-server-cert, ssl-enforce, and their tls-... names). It does not read
// ssl and ssl-mode, the keys the MySQL and MariaDB tools take, nor the user's own file on
// Windows, nor what is typed in the dialog: the program passes those itself. It takes
// ssl-verify-server-cert and ssl-enforce only as numbers (a line without a value, or "ON", reads
// as 0, off), and lets a tls-version it does not know allow every version, and it uses TLS on
// a server that does not offer it only as far as it can: none of this is left to it silently.
// A key the library would ignore or misread, or two that contradict each other, is refused with
// a message that names it; and a connection that a key asks to be secure fails unless it is.
class SecureConnection {
 public:
  // Raises StoreError (kTlsOptionRefused) naming a key it refuses, or one that the library
  // would read from another file with another value than the one the program is to use.
  static SecureConnection Read(const ConnectionOptions& options);

  // A key (or the dialog) asks for TLS.
  bool On() const { return on_; }
  // The connection must be encrypted (all but ssl-mode=PREFERRED).
  bool Required() const { return required_; }
  // The certificate authority's file in effect (ssl-ca), if any.
  const std::string& Ca() const { return ca_; }

  // Before the connection: what the library does not read by itself.
  void Apply(st_mysql* mysql) const;
  // After it: raises StoreError (kSecureTransportUnavailable) when it had to be encrypted and is
  // not. where: "127.0.0.1, porta 3306".
  void Check(st_mysql* mysql, const std::string& where) const;

 private:
  struct Passed {
    int option;  // the library's option (enum mysql_option)
    std::string text;
    bool flag = false;  // a yes-or-no option: flagOn, not text
    bool flagOn = false;
  };

  bool on_ = false;
  bool required_ = false;
  std::string ca_;
  std::string asker_;  // the key that asks for TLS, as written ("ssl=1"), for messages
  std::vector<Passed> passed_;
};

// Every key of a secure connection that the program or the client library reads.
const std::vector<std::string>& SecureConnectionKeys();

// The message of a server that requires TLS, refused to a connection without it: what to turn on.
// serverText: the server's own message.
std::string SecureTransportRequiredMessage(const std::string& where, const std::string& group,
                                           const std::string& serverText);

}  // namespace tavrino::store
