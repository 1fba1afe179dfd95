/* brenvix._brenvix: the cleaner and the terminal of libbrenvix for Python.
 *
 * Written to the stable ABI (Py_LIMITED_API, CPython 3.11 and later, the
 * first whose limited API has the buffer protocol), so one module file
 * serves every such interpreter. It uses nothing of the library but its
 * public C interface.
 *
 * Each object holds its instance and a mutex. A call takes the mutex, and
 * from NOGIL bytes of input on does its work with the GIL released, so that
 * other threads run meanwhile; the mutex keeps a second thread off the same
 * instance in that time (it waits, it does not crash). The mutex is only
 * waited for with the GIL released, so that the thread holding it can
 * always take the GIL back.
 *
 * Output is gathered in the object's own buffer while the GIL is released
 * and made into Python objects after; the buffer is kept for the next call
 * unless it grew large. */
#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <pthread.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "brenvix/brenvix.h"

enum {
  NOGIL = 16384,        /* input from which a call releases the GIL */
  KEEP = 1 << 20,       /* a buffer larger than this is freed after the call */
  ENOBUFS_ = -1000,     /* no memory for output (a result of this file) */
  ESTALL = -1001        /* the library took nothing and gave nothing */
};

static PyObject *Error; /* brenvix.Error */

/* ---- Buffers and locks. */

struct buf {
  char *p;
  size_t n, cap;
};

/* Appends n bytes; 0, or ENOBUFS_. Needs no GIL. */
static int put(struct buf *b, const char *s, size_t n) {
  if (b->cap - b->n < n) {
    size_t cap = b->cap ? b->cap : 4096;
    while (cap - b->n < n) {
      if (cap > ((size_t)-1) / 2) return ENOBUFS_;
      cap *= 2;
    }
    char *p = realloc(b->p, cap);
    if (!p) return ENOBUFS_;
    b->p = p;
    b->cap = cap;
  }
  if (n) memcpy(b->p + b->n, s, n);
  b->n += n;
  return 0;
}

static void drop(struct buf *b) {
  b->n = 0;
  if (b->cap > KEEP) {
    free(b->p);
    b->p = NULL;
    b->cap = 0;
  }
}

static void lock(pthread_mutex_t *m) {
  if (pthread_mutex_trylock(m) == 0) return;
  Py_BEGIN_ALLOW_THREADS
  pthread_mutex_lock(m);
  Py_END_ALLOW_THREADS
}

/* Sets the exception for a result of the library or of this file, and
 * returns NULL. */
static PyObject *fail(int r) {
  if (r == BRENVIX_ENOMEM || r == ENOBUFS_) return PyErr_NoMemory();
  if (r == ESTALL) {
    PyErr_SetString(Error, "the instance took no bytes and gave none (a fault of libbrenvix)");
    return NULL;
  }
  if (r == BRENVIX_EENDED) {
    PyErr_SetString(Error, "bytes fed after the end of the stream");
    return NULL;
  }
  PyErr_SetString(Error, brenvix_strerror(r));
  return NULL;
}

static PyObject *closed(PyObject *o) {
  PyObject *name = PyType_GetName(Py_TYPE(o));
  if (name) {
    PyErr_Format(Error, "the %U is closed", name);
    Py_DECREF(name);
  }
  return NULL;
}

/* Releases the GIL around a piece of work when the input is large. */
#define WORK(len, stmt)              \
  do {                               \
    if ((len) >= NOGIL) {            \
      Py_BEGIN_ALLOW_THREADS stmt;   \
      Py_END_ALLOW_THREADS           \
    } else {                         \
      stmt;                          \
    }                                \
  } while (0)

static void freetype(PyObject *self) {
  PyTypeObject *tp = Py_TYPE(self);
  freefunc f = (freefunc)PyType_GetSlot(tp, Py_tp_free);
  f(self);
  Py_DECREF(tp);
}

/* What both kinds begin with: the library's instance (NULL once closed)
 * and the mutex. */
typedef struct {
  PyObject_HEAD
  void *handle;
  pthread_mutex_t mu;
} Inst;

static int isclosed(PyObject *o) {
  Inst *self = (Inst *)o;
  lock(&self->mu);
  int shut = self->handle == NULL;
  pthread_mutex_unlock(&self->mu);
  return shut;
}

static PyObject *inst_enter(PyObject *o, PyObject *unused) {
  (void)unused;
  return isclosed(o) ? closed(o) : Py_NewRef(o);
}

static PyObject *inst_exit(PyObject *o, PyObject *args) {
  (void)args;
  PyObject *r = PyObject_CallMethod(o, "close", NULL);
  if (!r) return NULL;
  Py_DECREF(r);
  Py_RETURN_FALSE;
}

static PyObject *inst_getclosed(PyObject *o, void *unused) {
  (void)unused;
  return PyBool_FromLong(isclosed(o));
}

/* ---- The cleaner. */

typedef struct {
  Inst i;
  struct buf out;
} Cleaner;

/* The settled bytes go to out. */
static int takesettled(brenvix_cleaner *c, struct buf *out) {
  const char *d;
  size_t held, settled;
  int r = brenvix_cleaner_peek(c, &d, &held, &settled);
  if (r == 0 && settled > 0 && (r = put(out, d, settled)) == 0) r = brenvix_cleaner_take(c, settled);
  return r;
}

/* Cleans n bytes in, the settled bytes going to out as they settle. A full
 * cleaner with nothing settled gives what brenvix_cleaner_line() says
 * (all it holds), so no input can stall it. */
static int cleanin(brenvix_cleaner *c, const char *p, size_t n, struct buf *out) {
  size_t i = 0;
  for (;;) {
    char *at;
    size_t room;
    int r = brenvix_cleaner_space(c, &at, &room);
    if (r != 0 || i == n) return r;
    if (room == 0) {
      const char *d;
      size_t k;
      if ((r = brenvix_cleaner_line(c, &k)) != 0) return r;
      if (k == 0) return ESTALL;
      if ((r = brenvix_cleaner_peek(c, &d, NULL, NULL)) != 0 || (r = put(out, d, k)) != 0) return r;
      if ((r = brenvix_cleaner_take(c, k)) != 0) return r;
      continue;
    }
    size_t k = n - i < room ? n - i : room;
    memcpy(at, p + i, k);
    if ((r = brenvix_cleaner_commit(c, k)) != 0 || (r = takesettled(c, out)) != 0) return r;
    i += k;
  }
}

/* The stream ends: all that is held goes to out. */
static int cleanend(brenvix_cleaner *c, struct buf *out) {
  const char *d;
  size_t held;
  int r = brenvix_cleaner_end(c);
  if (r == 0) r = brenvix_cleaner_peek(c, &d, &held, NULL);
  if (r == 0 && (r = put(out, d, held)) == 0) r = brenvix_cleaner_take(c, held);
  return r;
}

static int cleanall(brenvix_cleaner *c, const char *p, size_t n, struct buf *out) {
  int r = cleanin(c, p, n, out);
  return r == 0 ? cleanend(c, out) : r;
}

static int cleanflags(PyObject *args, PyObject *kw, const char *fmt, char **names, Py_buffer *view,
                      unsigned *flags) {
  int nulstop = 0;
  int ok = view ? PyArg_ParseTupleAndKeywords(args, kw, fmt, names, view, &nulstop)
                : PyArg_ParseTupleAndKeywords(args, kw, fmt, names, &nulstop);
  if (!ok) return -1;
  *flags = nulstop ? BRENVIX_NULSTOP : 0;
  return 0;
}

static PyObject *cleaner_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
  static char *names[] = {"nulstop", NULL};
  unsigned flags;
  if (cleanflags(args, kw, "|p:Cleaner", names, NULL, &flags) < 0) return NULL;
  allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
  Cleaner *self = (Cleaner *)alloc(type, 0);
  if (!self) return NULL;
  memset(&self->out, 0, sizeof self->out);
  pthread_mutex_init(&self->i.mu, NULL);
  brenvix_cleaner *c;
  int r = brenvix_cleaner_open(&c, flags);
  self->i.handle = c;
  if (r != 0) {
    Py_DECREF(self);
    return fail(r);
  }
  return (PyObject *)self;
}

static void cleaner_dealloc(PyObject *o) {
  Cleaner *self = (Cleaner *)o;
  brenvix_cleaner_close(self->i.handle);
  free(self->out.p);
  pthread_mutex_destroy(&self->i.mu);
  freetype(o);
}

static PyObject *cleaner_feed(PyObject *o, PyObject *data) {
  Cleaner *self = (Cleaner *)o;
  Py_buffer view;
  if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return NULL;
  lock(&self->i.mu);
  PyObject *res;
  if (!self->i.handle) {
    res = closed(o);
  } else {
    int r;
    WORK(view.len, r = cleanin(self->i.handle, view.buf, (size_t)view.len, &self->out));
    res = r == 0 ? PyBytes_FromStringAndSize(self->out.p, (Py_ssize_t)self->out.n) : fail(r);
    drop(&self->out);
  }
  pthread_mutex_unlock(&self->i.mu);
  PyBuffer_Release(&view);
  return res;
}

static PyObject *cleaner_end(PyObject *o, PyObject *unused) {
  (void)unused;
  Cleaner *self = (Cleaner *)o;
  lock(&self->i.mu);
  PyObject *res;
  if (!self->i.handle) {
    res = closed(o);
  } else {
    int r = cleanend(self->i.handle, &self->out);
    res = r == 0 ? PyBytes_FromStringAndSize(self->out.p, (Py_ssize_t)self->out.n) : fail(r);
    drop(&self->out);
  }
  pthread_mutex_unlock(&self->i.mu);
  return res;
}

static PyObject *cleaner_reset(PyObject *o, PyObject *unused) {
  (void)unused;
  Cleaner *self = (Cleaner *)o;
  lock(&self->i.mu);
  PyObject *res;
  if (!self->i.handle) {
    res = closed(o);
  } else {
    int r = brenvix_cleaner_reset(self->i.handle);
    res = r == 0 ? Py_NewRef(Py_None) : fail(r);
  }
  pthread_mutex_unlock(&self->i.mu);
  return res;
}

static PyObject *cleaner_close(PyObject *o, PyObject *unused) {
  (void)unused;
  Cleaner *self = (Cleaner *)o;
  lock(&self->i.mu);
  brenvix_cleaner_close(self->i.handle);
  self->i.handle = NULL;
  free(self->out.p);
  memset(&self->out, 0, sizeof self->out);
  pthread_mutex_unlock(&self->i.mu);
  Py_RETURN_NONE;
}

static PyObject *mod_clean(PyObject *m, PyObject *args, PyObject *kw) {
  (void)m;
  static char *names[] = {"data", "nulstop", NULL};
  Py_buffer view;
  unsigned flags;
  if (cleanflags(args, kw, "y*|p:clean", names, &view, &flags) < 0) return NULL;
  brenvix_cleaner *c;
  struct buf out = {NULL, 0, 0};
  int r = brenvix_cleaner_open(&c, flags);
  if (r == 0) {
    WORK(view.len, r = cleanall(c, view.buf, (size_t)view.len, &out));
    brenvix_cleaner_close(c);
  }
  PyBuffer_Release(&view);
  PyObject *res = r == 0 ? PyBytes_FromStringAndSize(out.p, (Py_ssize_t)out.n) : fail(r);
  free(out.p);
  return res;
}

PyDoc_STRVAR(cleaner_doc,
"Cleaner(nulstop=False)\n--\n\n"
"A cleaner of one byte stream: it removes the fixed table of VT100\n"
"screen-control sequences (screen and line erasing, cursor positions,\n"
"scrolling regions, cursor save and restore, origin and wrap modes,\n"
"cursor visibility, reverse video, the bell) and turns attribute reset\n"
"(ESC [0m) and next line (ESC E) into CR LF; all else passes unchanged.\n"
"\n"
"Feed it the stream in pieces cut anywhere (reads of a channel, say):\n"
"feed() returns the bytes that no later byte can change, end() the rest,\n"
"and the pieces joined are exactly clean() of the whole stream, however it\n"
"was cut. Only a sequence left unfinished for more than 4095 bytes is the\n"
"exception: those bytes go out as they stand, so feed() never holds more\n"
"than 4095 bytes back.\n"
"\n"
"nulstop: a NUL ends the text, and it and every byte after it pass\n"
"uncleaned (the cleaning of a C string). Without it a NUL is a byte like\n"
"any other.\n"
"\n"
"A context manager: the with block closes it. One thread at a time uses\n"
"an instance (a second one waits); give each thread its own.");

PyDoc_STRVAR(cleaner_feed_doc,
"feed($self, data, /)\n--\n\n"
"Cleans data (bytes, bytearray, memoryview or any C-contiguous buffer)\n"
"in and returns the bytes that are settled now: the cleaning of all that\n"
"was fed, less what a later byte may still change (the head of a\n"
"sequence not yet complete), which is held for the next call. The GIL\n"
"is released while a large buffer is cleaned.\n"
"\n"
"Raises brenvix.Error when the cleaner is closed or its stream ended.");

PyDoc_STRVAR(cleaner_end_doc,
"end($self, /)\n--\n\n"
"Ends the stream and returns all that is still held (b'' when nothing\n"
"is, or after an earlier end). feed() raises brenvix.Error from then on,\n"
"until reset().");

PyDoc_STRVAR(cleaner_reset_doc,
"reset($self, /)\n--\n\n"
"Starts a new stream: what is held is dropped and an end forgotten.");

PyDoc_STRVAR(cleaner_close_doc,
"close($self, /)\n--\n\n"
"Frees the cleaner; every later call but close() raises brenvix.Error.\n"
"Closing twice is no error.");

PyDoc_STRVAR(enter_doc, "__enter__($self, /)\n--\n\nReturns the instance itself.");
PyDoc_STRVAR(exit_doc, "__exit__($self, *exc_info)\n--\n\nCloses the instance.");
PyDoc_STRVAR(closed_doc, "True once close() was called.");

PyDoc_STRVAR(clean_doc,
"clean($module, /, data, nulstop=False)\n--\n\n"
"The cleaning of one whole buffer, as Cleaner(nulstop) gives it for data\n"
"fed at once and then ended. The GIL is released while a large buffer\n"
"is cleaned.");

static PyMethodDef cleaner_methods[] = {
    {"feed", cleaner_feed, METH_O, cleaner_feed_doc},
    {"end", cleaner_end, METH_NOARGS, cleaner_end_doc},
    {"reset", cleaner_reset, METH_NOARGS, cleaner_reset_doc},
    {"close", cleaner_close, METH_NOARGS, cleaner_close_doc},
    {"__enter__", inst_enter, METH_NOARGS, enter_doc},
    {"__exit__", inst_exit, METH_VARARGS, exit_doc},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef cleaner_getset[] = {
    {"closed", inst_getclosed, NULL, closed_doc, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot cleaner_slots[] = {
    {Py_tp_new, cleaner_new},
    {Py_tp_dealloc, cleaner_dealloc},
    {Py_tp_methods, cleaner_methods},
    {Py_tp_getset, cleaner_getset},
    {Py_tp_doc, (void *)cleaner_doc},
    {0, NULL},
};

static PyType_Spec cleaner_spec = {"brenvix.Cleaner", sizeof(Cleaner), 0, Py_TPFLAGS_DEFAULT,
                                   cleaner_slots};

/* ---- The terminal.
 *
 * The library gives out text with CR LF line ends; a settle gives the
 * cursor's line as drawn without its line end (the open line), continued
 * later on the same output line when only appended to, or ended with CR LF
 * and given out again whole, as a line of its own, when changed. Here the
 * output becomes lines without their CR LF, and the open line is kept
 * (line) with how much of it the last settle returned (shown, or -1). A
 * line is returned when its CR LF comes, whole; but the open line that a
 * settle returned is returned again only when more was appended to it:
 * one that ends as the settle returned it (or is ended so because it
 * changed) is not, so feed() and end() never repeat a line as a settle
 * last showed it. */

typedef struct {
  Inst i;
  bool ended;
  struct buf out;   /* output taken in this call */
  struct buf line;  /* the open line: output after the last CR LF */
  Py_ssize_t shown; /* bytes of line that the last settle returned, or -1 */
  struct buf ans;   /* answers taken and not yet returned */
} Terminal;

/* Takes all the output and the answers there are. */
static int drain(brenvix_terminal *t, struct buf *out, struct buf *ans) {
  for (;;) {
    const char *d;
    size_t n, a;
    int r = brenvix_terminal_output(t, &d, &n);
    if (r == 0 && n > 0 && (r = put(out, d, n)) == 0) r = brenvix_terminal_take(t, n);
    if (r == 0) r = brenvix_terminal_answers(t, &d, &a);
    if (r == 0 && a > 0 && (r = put(ans, d, a)) == 0) r = brenvix_terminal_answered(t, a);
    if (r != 0 || (n == 0 && a == 0)) return r;
  }
}

static int termin(brenvix_terminal *t, const char *p, size_t n, struct buf *out, struct buf *ans) {
  size_t i = 0;
  while (i < n) {
    size_t taken, had = out->n + ans->n;
    int r = brenvix_terminal_feed(t, p + i, n - i, &taken);
    if (r == 0) r = drain(t, out, ans);
    if (r != 0) return r;
    if (taken == 0 && out->n + ans->n == had) return ESTALL;
    i += taken;
  }
  return 0;
}

/* Appends one line to list; -1 on an error. */
static int addline(PyObject *list, const char *p, size_t n) {
  PyObject *b = PyBytes_FromStringAndSize(p, (Py_ssize_t)n);
  if (!b) return -1;
  int r = PyList_Append(list, b);
  Py_DECREF(b);
  return r;
}

/* The output taken becomes the lines that ended, appended to list, and
 * the open line. */
static int split(Terminal *self, PyObject *list) {
  struct buf *w = &self->out;
  if (self->line.n > 0) {
    if (put(&self->line, self->out.p, self->out.n) != 0) {
      PyErr_NoMemory();
      return -1;
    }
    w = &self->line;
  }
  const char *p = w->p, *e = p + w->n;
  while (p < e) {
    const char *lf = memchr(p, '\n', (size_t)(e - p));
    while (lf && (lf == p || lf[-1] != '\r')) lf = memchr(lf + 1, '\n', (size_t)(e - lf - 1));
    if (!lf) break;
    size_t n = (size_t)(lf - 1 - p);
    if (!(p == w->p && self->shown >= 0 && n == (size_t)self->shown) && addline(list, p, n) < 0)
      return -1;
    self->shown = -1;
    p = lf + 1;
  }
  /* The rest is the open line. */
  size_t rest = (size_t)(e - p);
  if (w == &self->line) {
    memmove(self->line.p, p, rest);
    self->line.n = rest;
  } else {
    self->line.n = 0;
    if (put(&self->line, p, rest) != 0) {
      PyErr_NoMemory();
      return -1;
    }
  }
  self->out.n = 0;
  return 0;
}

/* After a call's work: its result r, then the output split into a list. */
static PyObject *lines(Terminal *self, int r) {
  PyObject *list = r == 0 ? PyList_New(0) : fail(r);
  if (list && split(self, list) < 0) Py_CLEAR(list);
  drop(&self->out);
  return list;
}

static PyObject *terminal_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
  static char *names[] = {"rows", "cols", NULL};
  PyObject *ro = NULL, *co = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "|OO:Terminal", names, &ro, &co)) return NULL;
  long size[2] = {24, 132};
  PyObject *given[2] = {ro, co};
  for (int i = 0; i < 2; i++) {
    if (!given[i]) continue;
    if (!PyLong_Check(given[i])) {
      PyErr_Format(PyExc_TypeError, "Terminal(): %s must be an int", names[i]);
      return NULL;
    }
    int over;
    size[i] = PyLong_AsLongAndOverflow(given[i], &over);
    if (over) size[i] = over > 0 ? 65536 : 0;
    if (size[i] == -1 && PyErr_Occurred()) return NULL;
  }
  if (size[0] < 1 || size[0] > 65535 || size[1] < 1 || size[1] > 65535) {
    PyErr_SetString(Error, "Terminal(): rows and cols must each be 1 to 65535");
    return NULL;
  }
  allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
  Terminal *self = (Terminal *)alloc(type, 0);
  if (!self) return NULL;
  self->ended = false;
  memset(&self->out, 0, sizeof self->out);
  memset(&self->line, 0, sizeof self->line);
  memset(&self->ans, 0, sizeof self->ans);
  self->shown = -1;
  pthread_mutex_init(&self->i.mu, NULL);
  brenvix_terminal *t;
  int r = brenvix_terminal_open(&t, (int)size[0], (int)size[1]);
  self->i.handle = t;
  if (r != 0) {
    Py_DECREF(self);
    return fail(r);
  }
  return (PyObject *)self;
}

static void terminal_free(Terminal *self) {
  brenvix_terminal_close(self->i.handle);
  self->i.handle = NULL;
  free(self->out.p);
  free(self->line.p);
  free(self->ans.p);
  memset(&self->out, 0, sizeof self->out);
  memset(&self->line, 0, sizeof self->line);
  memset(&self->ans, 0, sizeof self->ans);
}

static void terminal_dealloc(PyObject *o) {
  Terminal *self = (Terminal *)o;
  terminal_free(self);
  pthread_mutex_destroy(&self->i.mu);
  freetype(o);
}

/* Takes the mutex of a terminal that is open and, with fed, not ended;
 * else sets the exception and returns -1 with the mutex free. */
static int termlock(Terminal *self, bool fed) {
  lock(&self->i.mu);
  if (self->i.handle && !(fed && self->ended)) return 0;
  pthread_mutex_unlock(&self->i.mu);
  if (!self->i.handle) closed((PyObject *)self);
  else PyErr_SetString(Error, "the terminal's stream has ended");
  return -1;
}

static PyObject *terminal_feed(PyObject *o, PyObject *data) {
  Terminal *self = (Terminal *)o;
  Py_buffer view;
  if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return NULL;
  if (termlock(self, true) < 0) {
    PyBuffer_Release(&view);
    return NULL;
  }
  int r;
  WORK(view.len, r = termin(self->i.handle, view.buf, (size_t)view.len, &self->out, &self->ans));
  PyObject *res = lines(self, r);
  pthread_mutex_unlock(&self->i.mu);
  PyBuffer_Release(&view);
  return res;
}

static PyObject *terminal_settle(PyObject *o, PyObject *unused) {
  (void)unused;
  Terminal *self = (Terminal *)o;
  if (termlock(self, true) < 0) return NULL;
  int r = brenvix_terminal_settle(self->i.handle);
  if (r == 0) r = drain(self->i.handle, &self->out, &self->ans);
  PyObject *res = lines(self, r);
  if (res && addline(res, self->line.p, self->line.n) < 0) Py_CLEAR(res);
  if (res) self->shown = self->line.n > 0 ? (Py_ssize_t)self->line.n : -1;
  pthread_mutex_unlock(&self->i.mu);
  return res;
}

static PyObject *terminal_end(PyObject *o, PyObject *unused) {
  (void)unused;
  Terminal *self = (Terminal *)o;
  if (termlock(self, false) < 0) return NULL;
  PyObject *res;
  if (self->ended) {
    res = PyList_New(0);
  } else {
    int r = brenvix_terminal_end(self->i.handle);
    if (r == 0) r = drain(self->i.handle, &self->out, &self->ans);
    res = lines(self, r);
    if (res) {
      self->ended = true;
      if (self->line.n > 0 && self->shown != (Py_ssize_t)self->line.n &&
          addline(res, self->line.p, self->line.n) < 0)
        Py_CLEAR(res);
      self->line.n = 0;
      self->shown = -1;
    }
  }
  pthread_mutex_unlock(&self->i.mu);
  return res;
}

static PyObject *terminal_answers(PyObject *o, PyObject *unused) {
  (void)unused;
  Terminal *self = (Terminal *)o;
  if (termlock(self, false) < 0) return NULL;
  PyObject *res = PyBytes_FromStringAndSize(self->ans.p, (Py_ssize_t)self->ans.n);
  if (res) drop(&self->ans);
  pthread_mutex_unlock(&self->i.mu);
  return res;
}

static PyObject *terminal_close(PyObject *o, PyObject *unused) {
  (void)unused;
  Terminal *self = (Terminal *)o;
  lock(&self->i.mu);
  terminal_free(self);
  pthread_mutex_unlock(&self->i.mu);
  Py_RETURN_NONE;
}

PyDoc_STRVAR(terminal_doc,
"Terminal(rows=24, cols=132)\n--\n\n"
"A terminal of rows x cols (each 1 to 65535) that reads a device's byte\n"
"stream as a terminal does (every escape sequence, cursor movement, line\n"
"edit and redraw) and returns the lines a person would read there: bytes\n"
"without escape sequences, control bytes or line ends (a TAB becomes the\n"
"blanks it moves over), the device's bytes as they came (decoding them is\n"
"the caller's: UTF-8, say, with errors='replace').\n"
"\n"
"feed() returns the lines that became final (no later byte can change\n"
"them: scrolled off the window, say); when the device has been quiet for\n"
"a while (brenvix waits 50 ms), call settle(): it returns what is drawn\n"
"and not yet returned, top to bottom, and last the current line as\n"
"drawn, which is where a prompt stands.\n"
"\n"
"The current line that settle() returned is not ended. If more is\n"
"written after it (the echo of a command after a prompt), feed() or\n"
"end() returns it again, whole, when it ends: b'sw# ' from settle(),\n"
"later b'sw# show version'. If it ends as settle() returned it, or is\n"
"changed instead (erased, overwritten: a pager's --More-- wiped), it is\n"
"not returned again as it stood; a changed line comes as a line of its\n"
"own when it ends, as it then stands. So feed() and end() never repeat a\n"
"line as settle() last returned it.\n"
"\n"
"The device's queries (the cursor's position, the terminal's\n"
"attributes) are answered as a terminal answers them: send answers() to\n"
"the device after each feed().\n"
"\n"
"A context manager: the with block closes it. One thread at a time uses\n"
"an instance (a second one waits); give each thread its own.");

PyDoc_STRVAR(terminal_feed_doc,
"feed($self, data, /)\n--\n\n"
"Reads data (bytes, bytearray, memoryview or any C-contiguous buffer)\n"
"and returns the lines that became final, in order, each as bytes without\n"
"its line end. The GIL is released while a large buffer is read.\n"
"\n"
"Raises brenvix.Error when the terminal is closed or its stream ended.");

PyDoc_STRVAR(terminal_settle_doc,
"settle($self, /)\n--\n\n"
"Says that the device has been quiet: returns the lines drawn and not\n"
"yet returned, and then, always as the last element, the current line\n"
"as drawn (b'' when nothing is drawn on it): a prompt keeps its last\n"
"blank. Called again while the device stays quiet, it returns the same\n"
"current line. What becomes of that line later is in the class's text.\n"
"\n"
"Raises brenvix.Error when the terminal is closed or its stream ended.");

PyDoc_STRVAR(terminal_end_doc,
"end($self, /)\n--\n\n"
"Ends the stream and returns the lines still to come: those that ended,\n"
"and the current line if anything of it was not yet returned as it now\n"
"stands. [] after an earlier end. feed() and settle() raise brenvix.Error\n"
"from then on.");

PyDoc_STRVAR(terminal_answers_doc,
"answers($self, /)\n--\n\n"
"Returns the answers to the device's queries that came since the last\n"
"call (b'' when none), to be sent to the device as they are: ESC [6n\n"
"gets the cursor's position, ESC [c the attributes of a VT100 with\n"
"advanced video.");

PyDoc_STRVAR(terminal_close_doc,
"close($self, /)\n--\n\n"
"Frees the terminal; every later call but close() raises brenvix.Error.\n"
"Closing twice is no error.");

static PyMethodDef terminal_methods[] = {
    {"feed", terminal_feed, METH_O, terminal_feed_doc},
    {"settle", terminal_settle, METH_NOARGS, terminal_settle_doc},
    {"end", terminal_end, METH_NOARGS, terminal_end_doc},
    {"answers", terminal_answers, METH_NOARGS, terminal_answers_doc},
    {"close", terminal_close, METH_NOARGS, terminal_close_doc},
    {"__enter__", inst_enter, METH_NOARGS, enter_doc},
    {"__exit__", inst_exit, METH_VARARGS, exit_doc},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef terminal_getset[] = {
    {"closed", inst_getclosed, NULL, closed_doc, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot terminal_slots[] = {
    {Py_tp_new, terminal_new},
    {Py_tp_dealloc, terminal_dealloc},
    {Py_tp_methods, terminal_methods},
    {Py_tp_getset, terminal_getset},
    {Py_tp_doc, (void *)terminal_doc},
    {0, NULL},
};

static PyType_Spec terminal_spec = {"brenvix.Terminal", sizeof(Terminal), 0, Py_TPFLAGS_DEFAULT,
                                    terminal_slots};

/* ---- The module. */

static PyMethodDef mod_methods[] = {
    {"clean", (PyCFunction)(void (*)(void))mod_clean, METH_VARARGS | METH_KEYWORDS, clean_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(mod_doc, "The cleaner and the terminal of libbrenvix (import brenvix).");

static struct PyModuleDef moddef = {PyModuleDef_HEAD_INIT, "brenvix._brenvix", mod_doc, -1,
                                    mod_methods, NULL, NULL, NULL, NULL};

static int addtype(PyObject *m, PyType_Spec *spec, const char *name) {
  PyObject *t = PyType_FromSpec(spec);
  if (!t) return -1;
  int r = PyModule_AddObjectRef(m, name, t);
  Py_DECREF(t);
  return r;
}

PyMODINIT_FUNC PyInit__brenvix(void) {
  PyObject *m = PyModule_Create(&moddef);
  if (!m) return NULL;
  if (!Error) {
    Error = PyErr_NewExceptionWithDoc(
        "brenvix.Error",
        "A call that cannot be made: on a closed instance, feeding after the\n"
        "end of the stream, or a terminal of a size outside 1 to 65535.",
        PyExc_ValueError, NULL);
    if (!Error) goto bad;
  }
  if (PyModule_AddObjectRef(m, "Error", Error) < 0 || addtype(m, &cleaner_spec, "Cleaner") < 0 ||
      addtype(m, &terminal_spec, "Terminal") < 0 ||
      PyModule_AddStringConstant(m, "__version__", brenvix_version()) < 0)
    goto bad;
  return m;
bad:
  Py_DECREF(m);
  return NULL;
}
