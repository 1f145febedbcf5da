/*
 * Makes a certificate authority and a server certificate signed by it, and writes both
 * certificates and the server's key as PEM files. The constructor has NewCert build the
 * self-signed authority first, since the server certificate takes its issuer name and signature
 * from it. Check turns a failed step into a std::runtime_error. Shared keeps one instance per
 * process and registers the removal of its folder at exit.
 */
#include "mirror/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <unistd.h>

namespace launcher::tests::mirror {
namespace fs = std::filesystem;
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// The context gives OpenSSL both certificates, from which it computes "hash" (the subject's public
// key) and "keyid" (the issuer's key identifier). So cert must have its public key by now, and the
// issuer its own identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority, and issuerKey must then belong to key's own pair.
// Otherwise the result is a server certificate that cannot sign others.
Cert NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    Check(cert != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear (0xFF becomes 0x7F) the encoded number needs no leading zero byte and
    // stays within eight bytes.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour ago lets a client whose clock runs slightly behind accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
    }
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's size, hence the test for more than 0.
    Check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

template <class Write>
void WritePem(const fs::path& path, Write write) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "open");
    // The result is kept until the file is closed, so that a failed write leaks no handle and a
    // failed flush in fclose counts too.
    const bool ok = write(f);
    Check(std::fclose(f) == 0 && ok, "write");
}

}  // namespace

TestCertificates::TestCertificates(fs::path folder) : _folder(std::move(folder)) {
    fs::create_directories(_folder);
    _caFile = _folder / "test-ca.pem";
    _certFile = _folder / "test-server.pem";
    _keyFile = _folder / "test-server-key.pem";
    // The authority's key is never written out; it is freed when the constructor returns.
    Key caKey = NewKey();
    Cert ca = NewCert(caKey.get(), "Launcher test CA", nullptr, caKey.get());
    Key serverKey = NewKey();
    Cert server = NewCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get());
    WritePem(_caFile, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    WritePem(_certFile, [&](std::FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    WritePem(_keyFile, [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    fs::permissions(_keyFile, fs::perms::owner_read | fs::perms::owner_write);
}

const TestCertificates& TestCertificates::Shared() {
    static std::once_flag once;
    static std::unique_ptr<TestCertificates> shared;
    // Simultaneous first callers wait for one construction. If it throws, the flag stays unset and
    // the next call tries again.
    std::call_once(once, [] {
        std::string pattern = (fs::temp_directory_path() / "launcher-test-ca-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr, "folder");
        shared = std::make_unique<TestCertificates>(fs::path(pattern));
        // Static, because the function given to std::atexit cannot capture anything. Exit handlers
        // and static destructors run in reverse order of registration, so the removal runs while
        // this path still exists.
        static const fs::path folder = shared->Folder();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
    });
    return *shared;
}

}  // namespace launcher::tests::mirror
