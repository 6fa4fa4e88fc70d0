/*
 * Owning pointers for OpenSSL objects: each alias is a unique_ptr whose deleter calls OpenSSL's
 * matching free function, so the object is released on every way out of its scope.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

// OpenSSL's objects, freed however their use ends.
namespace OpenSsl {

// The free function is a template argument, so the deleter holds no state.
template<typename T, void (*Free)(T *)>
struct Freed
{
    void operator()(T *p) const { Free(p); }
};

using Bio = std::unique_ptr<BIO, Freed<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Freed<X509, X509_free>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY, EVP_PKEY_free>>;
using Context = std::unique_ptr<SSL_CTX, Freed<SSL_CTX, SSL_CTX_free>>;
using Session = std::unique_ptr<SSL, Freed<SSL, SSL_free>>;

} // namespace OpenSsl
