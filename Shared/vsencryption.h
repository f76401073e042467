#pragma once

#include <QByteArray>
#include <QString>

/// AES-256 with a passphrase, in the block format that the console and the agents share for
/// the administrator password on the wire: the key is the passphrase's first 32 UTF-8 bytes
/// (zero-filled when shorter); each 16-byte block is enciphered alone (electronic code book, no
/// chaining, no initialisation vector); the last block is filled up with spaces; there is no
/// header, length or check value. Weak by design (equal blocks give equal cipher blocks, nothing
/// detects tampering), kept because both ends must speak it. Thread-safe.
class VSEncryption
{
public:
    /// The setting's value when nothing else is configured.
    static const QString kDefaultTransportPassphrase;

    /// The transport passphrase: setting "TransportPassphrase" of the machine settings, or the
    /// environment variable MDWK_TRANSPORT_PASSPHRASE, else the default. A null text when the
    /// machine settings exist but cannot be read (the log names the file and why): callers then
    /// encipher and decipher nothing rather than fall back to the default. Never write it to a
    /// log.
    static QString transportPassphrase();

    /// Cipher bytes: the plain length rounded up to a multiple of 16; empty for empty input.
    static QByteArray AESEncryptData(const QByteArray &data, const QString &passphrase);
    /// Plain bytes with the padding spaces still on (the caller trims). Input whose length is not
    /// a multiple of 16 cannot be cipher text: the result is then empty.
    static QByteArray AESDecryptData(const QByteArray &data, const QString &passphrase);
};
