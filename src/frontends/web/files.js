// The program's files in the page, without emscripten's file system (whose set-up
// took most of the glue's start): the page hands the folders it fills as
// Module.files (a folder's absolute path -> Map of a file's name -> its bytes)
// and the current one as Module.cwd, and the few system calls the file layer
// makes (open, stat, a folder's entries, read, seek, close) are answered here.
// Every folder and file is read only; the errors are the host's, so the program
// turns them into the same DOS codes as on any other host.
mergeInto(LibraryManager.library, {
  $pcxviewFiles: {
    handles: [],       // descriptor -> { path, bytes (a file) or names (a folder), position }
    inodes: null,      // path -> inode number, the same at each look

    // The absolute, normalised form of a path the program gave.
    absolute: function(path) {
      if (path === '') return null;
      var parts = [];
      var whole = (path.charAt(0) === '/' ? '' : (Module.cwd || '/') + '/') + path;
      whole.split('/').forEach(function(part) {
        if (part === '' || part === '.') return;
        if (part === '..') parts.pop();
        else parts.push(part);
      });
      return '/' + parts.join('/');
    },

    // What a path names: { folder: names } or { bytes }, else a negative errno.
    look: function(path) {
      var files = Module.files || new Map();
      if (path === '/') return { names: Array.from(files.keys()).map(function(folder) { return folder.slice(1); }) };
      if (files.has(path)) return { names: Array.from(files.get(path).keys()) };
      var cut = path.lastIndexOf('/');
      var folder = path.slice(0, cut) || '/';
      var name = path.slice(cut + 1);
      if (folder !== '/' && !files.has(folder)) {
        // A file of the path's folder names stands for one that is not a folder.
        var above = folder.slice(0, folder.lastIndexOf('/')) || '/';
        var holder = files.get(above);
        return holder && holder.has(folder.slice(folder.lastIndexOf('/') + 1))
            ? -{{{ cDefine('ENOTDIR') }}} : -{{{ cDefine('ENOENT') }}};
      }
      var entries = folder === '/' ? null : files.get(folder);
      if (entries && entries.has(name)) return { bytes: entries.get(name) };
      return -{{{ cDefine('ENOENT') }}};
    },

    inode: function(path) {
      var inodes = pcxviewFiles.inodes || (pcxviewFiles.inodes = new Map());
      if (!inodes.has(path)) inodes.set(path, inodes.size + 1);
      return inodes.get(path);
    },

    writeStat: function(path, found, buf) {
      var folder = !found.bytes;
      var mode = folder ? {{{ cDefine('S_IFDIR') }}} | 365 : {{{ cDefine('S_IFREG') }}} | 292;  // 0555, 0444
      var size = folder ? 4096 : found.bytes.length;
      var ino = pcxviewFiles.inode(path);
      HEAPU8.fill(0, buf, buf + {{{ C_STRUCTS.stat.__size__ }}});
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_dev, '1', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.__st_ino_truncated, 'ino', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_mode, 'mode', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_nlink, '1', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_size, 'size', 'i64') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_blksize, '4096', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_blocks, 'Math.ceil(size / 512)', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_ino, 'ino', 'i64') }}};
      return 0;
    },

    statPath: function(pathPointer, buf) {
      var path = pcxviewFiles.absolute(UTF8ToString(pathPointer));
      if (path === null) return -{{{ cDefine('ENOENT') }}};
      var found = pcxviewFiles.look(path);
      if (typeof found === 'number') return found;
      return pcxviewFiles.writeStat(path, found, buf);
    },

    open: function(pathPointer, flags) {
      var path = pcxviewFiles.absolute(UTF8ToString(pathPointer));
      if (path === null) return -{{{ cDefine('ENOENT') }}};
      var found = pcxviewFiles.look(path);
      if (typeof found === 'number') return found;
      if ((flags & {{{ cDefine('O_ACCMODE') }}}) !== {{{ cDefine('O_RDONLY') }}}) {
        return found.bytes ? -{{{ cDefine('EACCES') }}} : -{{{ cDefine('EISDIR') }}};
      }
      if ((flags & {{{ cDefine('O_DIRECTORY') }}}) && found.bytes) return -{{{ cDefine('ENOTDIR') }}};
      var handles = pcxviewFiles.handles;
      var fd = 3;
      while (handles[fd]) ++fd;
      handles[fd] = { path: path, bytes: found.bytes, names: found.names && ['.', '..'].concat(found.names), position: 0 };
      return fd;
    },
  },

  __syscall_open__deps: ['$pcxviewFiles'],
  __syscall_open: function(pathPointer, flags, varargs) { return pcxviewFiles.open(pathPointer, flags); },
  __syscall_openat__deps: ['$pcxviewFiles'],
  __syscall_openat: function(dirfd, pathPointer, flags, varargs) { return pcxviewFiles.open(pathPointer, flags); },
  __syscall_fstatat64__deps: ['$pcxviewFiles'],
  __syscall_fstatat64: function(dirfd, pathPointer, buf, flags) { return pcxviewFiles.statPath(pathPointer, buf); },

  __syscall_stat64__deps: ['$pcxviewFiles'],
  __syscall_stat64: function(pathPointer, buf) { return pcxviewFiles.statPath(pathPointer, buf); },
  __syscall_lstat64__deps: ['$pcxviewFiles'],
  __syscall_lstat64: function(pathPointer, buf) { return pcxviewFiles.statPath(pathPointer, buf); },
  __syscall_newfstatat__deps: ['$pcxviewFiles'],
  __syscall_newfstatat: function(dirfd, pathPointer, buf, flags) { return pcxviewFiles.statPath(pathPointer, buf); },

  __syscall_fstat64__deps: ['$pcxviewFiles'],
  __syscall_fstat64: function(fd, buf) {
    var handle = pcxviewFiles.handles[fd];
    if (!handle) return -{{{ cDefine('EBADF') }}};
    return pcxviewFiles.writeStat(handle.path, handle, buf);
  },

  __syscall_getdents64__deps: ['$pcxviewFiles'],
  __syscall_getdents64: function(fd, dirp, count) {
    var handle = pcxviewFiles.handles[fd];
    if (!handle) return -{{{ cDefine('EBADF') }}};
    if (!handle.names) return -{{{ cDefine('ENOTDIR') }}};
    var size = {{{ C_STRUCTS.dirent.__size__ }}};
    var at = 0;
    while (handle.position < handle.names.length && at + size <= count) {
      var name = handle.names[handle.position];
      var special = name === '.' || name === '..';
      var path = special ? handle.path : (handle.path === '/' ? '' : handle.path) + '/' + name;
      var entry = special ? handle : pcxviewFiles.look(path);
      {{{ makeSetValue('dirp + at', C_STRUCTS.dirent.d_ino, 'pcxviewFiles.inode(path)', 'i64') }}};
      {{{ makeSetValue('dirp + at', C_STRUCTS.dirent.d_off, '(handle.position + 1) * size', 'i64') }}};
      {{{ makeSetValue('dirp + at', C_STRUCTS.dirent.d_reclen, 'size', 'i16') }}};
      {{{ makeSetValue('dirp + at', C_STRUCTS.dirent.d_type, 'entry.bytes ? 8 : 4', 'i8') }}};  // DT_REG, DT_DIR
      stringToUTF8(name, dirp + at + {{{ C_STRUCTS.dirent.d_name }}}, 256);
      at += size;
      ++handle.position;
    }
    return at;
  },

  __syscall_fcntl64__deps: ['$pcxviewFiles'],
  __syscall_fcntl64: function(fd, cmd, varargs) {
    if (fd > 2 && !pcxviewFiles.handles[fd]) return -{{{ cDefine('EBADF') }}};
    switch (cmd) {
      case {{{ cDefine('F_GETFD') }}}:
      case {{{ cDefine('F_SETFD') }}}:
      case {{{ cDefine('F_SETFL') }}}:
        return 0;
      case {{{ cDefine('F_GETFL') }}}:
        return fd === 1 || fd === 2 ? {{{ cDefine('O_WRONLY') }}} : {{{ cDefine('O_RDONLY') }}};
      default:
        return -{{{ cDefine('EINVAL') }}};
    }
  },

  // No link, and no /proc/self/exe: the page gives the data folder by name.
  __syscall_readlink: function(path, buf, size) { return -{{{ cDefine('ENOENT') }}}; },
  __syscall_readlinkat: function(dirfd, path, buf, size) { return -{{{ cDefine('ENOENT') }}}; },
  __syscall_faccessat__deps: ['$pcxviewFiles'],
  __syscall_faccessat: function(dirfd, pathPointer, amode, flags) {
    var path = pcxviewFiles.absolute(UTF8ToString(pathPointer));
    if (path === null) return -{{{ cDefine('ENOENT') }}};
    var found = pcxviewFiles.look(path);
    if (typeof found === 'number') return found;
    return amode & 2 ? -{{{ cDefine('EACCES') }}} : 0;  // W_OK: read only
  },

  fd_read__deps: ['$pcxviewFiles'],
  fd_read: function(fd, iov, iovcnt, pnum) {
    var handle = pcxviewFiles.handles[fd];
    var done = 0;
    if (fd > 2) {
      if (!handle) return {{{ cDefine('EBADF') }}};
      if (!handle.bytes) return {{{ cDefine('EISDIR') }}};
      for (var i = 0; i < iovcnt; ++i) {
        var pointer = {{{ makeGetValue('iov', 'i * 8', 'i32') }}};
        var length = {{{ makeGetValue('iov', 'i * 8 + 4', 'i32') }}} >>> 0;
        var part = handle.bytes.subarray(Math.min(handle.position, handle.bytes.length),
                                         Math.min(handle.position + length, handle.bytes.length));
        HEAPU8.set(part, pointer);
        handle.position += part.length;
        done += part.length;
        if (part.length < length) break;
      }
    }
    {{{ makeSetValue('pnum', 0, 'done', 'i32') }}};
    return 0;
  },

  fd_seek__deps: ['$pcxviewFiles'],
  fd_seek: function(fd, {{{ defineI64Param('offset') }}}, whence, newOffset) {
    {{{ receiveI64ParamAsI32s('offset') }}}
    var handle = pcxviewFiles.handles[fd];
    if (!handle) return fd > 2 ? {{{ cDefine('EBADF') }}} : {{{ cDefine('ESPIPE') }}};
    var offset = offset_high * 0x100000000 + (offset_low >>> 0);
    var base = whence === {{{ cDefine('SEEK_SET') }}} ? 0 : whence === {{{ cDefine('SEEK_CUR') }}} ? handle.position
             : whence === {{{ cDefine('SEEK_END') }}} && handle.bytes ? handle.bytes.length : NaN;
    var position = base + offset;
    if (!(position >= 0)) return {{{ cDefine('EINVAL') }}};
    handle.position = position;
    {{{ makeSetValue('newOffset', '0', 'position', 'i64') }}};
    return 0;
  },

  // The standard streams are terminals (isatty), as the file system had them.
  fd_fdstat_get__deps: ['$pcxviewFiles'],
  fd_fdstat_get: function(fd, pbuf) {
    var handle = pcxviewFiles.handles[fd];
    if (fd > 2 && !handle) return {{{ cDefine('EBADF') }}};
    var type = fd <= 2 ? 2 : handle.bytes ? 4 : 3;  // character device, regular file, directory
    {{{ makeSetValue('pbuf', 0, 'type', 'i8') }}};
    return 0;
  },

  fd_close__deps: ['$pcxviewFiles'],
  fd_close: function(fd) {
    if (fd <= 2) return 0;
    if (!pcxviewFiles.handles[fd]) return {{{ cDefine('EBADF') }}};
    delete pcxviewFiles.handles[fd];
    return 0;
  },
});
