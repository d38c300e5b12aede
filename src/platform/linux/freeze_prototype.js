// Freezes Object.prototype before any script of the page runs, so no script
// can add or change its members.
Object.freeze(Object.prototype);
