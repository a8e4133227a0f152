/* tavik_enc: encodes two-channel audio into latent vectors on the CPU.
 *
 * Call tavik_enc_init, then tavik_enc_forward any number of times. All state belongs to the
 * process, and there is nothing to tear down: the library stays loaded, and dlclose releases
 * nothing.
 *
 * Threads. No call of tavik_enc_init or tavik_enc_forward may overlap another call of either. The
 * thread count is an OpenMP setting of the thread that called tavik_enc_init: a forward call from
 * another thread works, but uses that thread's own OpenMP default. A forward call is right under
 * any OpenMP settings, keeps to their limits on threads, and leaves them as it found them.
 *
 * fork. A child forked after an initialisation with more than one thread hangs in its forward call.
 * Initialise in the children, and not in the parent.
 *
 * Exit. No call may start, or still be running, once the process has begun to exit. A call from an
 * exit handler or a static destructor can crash, and so can a thread that is still encoding.
 *
 * Exceptions. The failures marked "raises" below are C++ exceptions that leave the function. A C++
 * host can catch them as std::exception; in any other host they abort the process. Memory that runs
 * out inside oneDNN or OpenMP can end the process without an exception.
 */
#ifndef TAVIK_ENC_H
#define TAVIK_ENC_H

#define TAVIK_ENC_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the library and maps the weights. It may be called again, between forward calls;
 * each time the blobs are mapped once more, for good.
 *
 * prefix     The weight files are PREFIX.bin and PREFIX_manifest.txt, and for fp32 also
 *            PREFIX_f32.bin and PREFIX_f32_manifest.txt. The blobs stay mapped and must not change
 *            while the process lives. NULL or "" keeps the current prefix, which at first is
 *            tavik_enc/weights under the installation's data directory.
 * threads    The number of OpenMP threads. Below 1: the value of OMP_NUM_THREADS, or 16 if that is
 *            unset. The calling thread's OpenMP settings are changed to this team size, without
 *            dynamic adjustment or nesting.
 * precision  Of the matrix products: 0 for bf16, above 0 for fp32. Below 0: fp32 if
 *            TAVIK_ENC_PREC holds a non-zero integer, otherwise bf16.
 *
 * Returns 0 on success, after "[tavik-enc]" lines on standard output.
 *
 * Returns 1, after a "[tavik-enc]" line on standard error, if
 *   - the kernel refuses the use of AMX, or the processor has no AVX-512. The prefix and the
 *     precision are recorded even so; all else stays as the previous call left it;
 *   - a manifest cannot be read, or a tensor is missing or not wholly inside its blob.
 * Ends the process with exit status 1, after a message, if a blob cannot be opened or mapped.
 * Raises std::bad_alloc if memory runs out, and dnnl::error if oneDNN fails.
 */
TAVIK_ENC_API int tavik_enc_init(const char* prefix, int threads, int precision);

/* Encodes one buffer. With chunks = n / 4096, rounded down:
 *
 * audio  2 * n floats, planar: channel 0 in audio[0 .. n), channel 1 in audio[n .. 2n). Only the
 *        first 4096 * chunks samples of each channel are read.
 * n      Samples per channel. Below 4096, negative included, nothing is read or written.
 * out    Receives 256 * chunks floats, channel-major: out[c * chunks + t] is latent channel c of
 *        chunk t.
 *
 * Raises, with `out` untouched,
 *   - std::logic_error before the first successful tavik_enc_init, and after one that failed other
 *     than by the AMX refusal (or that was refused and chose a precision without usable weights),
 *     until one succeeds;
 *   - std::bad_alloc if memory runs out, and dnnl::error if oneDNN fails. A call that had to grow
 *     the working memory releases it first. Later calls still work, except that oneDNN 3 may go on
 *     refusing new lengths on a thread where it has run out of memory itself.
 */
TAVIK_ENC_API void tavik_enc_forward(const float* audio, int n, float* out);

/* The model's width, 1536. May be called from any thread at any time. */
TAVIK_ENC_API int tavik_enc_DIM(void);

/* The model's rows per chunk, 17. May be called from any thread at any time. */
TAVIK_ENC_API int tavik_enc_SUB(void);

#ifdef __cplusplus
}
#endif

#endif /* TAVIK_ENC_H */
