// The libgit2 functions the history calls, as one table: linked in
// (git2_calls.cpp built into the program) or loaded on first use from the
// library beside the module (quor_git2.so, through libs_loader.cpp), since
// most commands never record history. The entries are libgit2's own
// functions, with their types; nothing outside core/src/history uses them.
#pragma once

#include <git2.h>
#include <git2/sys/commit.h>

namespace quor {

// Each member is a pointer whose type is decltype of the libgit2 function it holds. Every call
// through the table is therefore checked against libgit2's own declaration. The member order is
// the order the initializer in git2_calls.cpp must follow. The loader takes a library's table only
// when its stamp equals this program's, so a library whose table has another shape is never
// called.
struct Git2Calls {
  // libgit2 must be initialized with this before any other call in the table is made.
  decltype(&::git_libgit2_init) init;
  decltype(&::git_libgit2_opts) opts;
  decltype(&::git_error_last) error_last;
  // Holds git_repository_open_ext, the form that takes flags and ceiling directories, not plain
  // git_repository_open.
  decltype(&::git_repository_open_ext) repository_open;
  decltype(&::git_repository_free) repository_free;
  decltype(&::git_repository_index) repository_index;
  decltype(&::git_repository_set_ident) repository_set_ident;
  decltype(&::git_repository_odb) repository_odb;
  decltype(&::git_odb_backend_loose) odb_backend_loose;
  decltype(&::git_odb_add_backend) odb_add_backend;
  decltype(&::git_odb_free) odb_free;
  decltype(&::git_config_new) config_new;
  decltype(&::git_config_add_file_ondisk) config_add_file_ondisk;
  decltype(&::git_config_get_string_buf) config_get_string_buf;
  decltype(&::git_config_free) config_free;
  // Frees the git_buf that config_get_string_buf filled; the buffer is the caller's to dispose.
  decltype(&::git_buf_dispose) buf_dispose;
  decltype(&::git_reference_lookup) reference_lookup;
  decltype(&::git_reference_type) reference_type;
  decltype(&::git_reference_symbolic_target) reference_symbolic_target;
  // Resolves a reference name, following symbolic references, straight to the object id it ends
  // at.
  decltype(&::git_reference_name_to_id) reference_name_to_id;
  // The compare-and-set form of reference creation: it writes the reference only if its current
  // target still equals the given id.
  decltype(&::git_reference_create_matching) reference_create_matching;
  decltype(&::git_reference_free) reference_free;
  decltype(&::git_commit_lookup) commit_lookup;
  decltype(&::git_commit_tree) commit_tree;
  decltype(&::git_commit_free) commit_free;
  decltype(&::git_commit_create) commit_create;
  decltype(&::git_tree_lookup) tree_lookup;
  decltype(&::git_tree_id) tree_id;
  decltype(&::git_tree_free) tree_free;
  decltype(&::git_tree_entry_bypath) tree_entry_bypath;
  decltype(&::git_tree_entry_id) tree_entry_id;
  decltype(&::git_tree_entry_free) tree_entry_free;
  // Builds a new tree from a base tree and a list of path updates without going through an index.
  decltype(&::git_tree_create_updated) tree_create_updated;
  decltype(&::git_blob_create_from_buffer) blob_create_from_buffer;
  decltype(&::git_signature_new) signature_new;
  decltype(&::git_signature_now) signature_now;
  decltype(&::git_signature_free) signature_free;
  decltype(&::git_index_add) index_add;
  decltype(&::git_index_remove_bypath) index_remove_bypath;
  decltype(&::git_index_write) index_write;
  decltype(&::git_index_free) index_free;
  decltype(&::git_oid_tostr) oid_tostr;
  // Returns nonzero when the two ids are equal, unlike git_oid_cmp, which returns zero for equal.
  decltype(&::git_oid_equal) oid_equal;
  decltype(&::git_odb_read) odb_read;
  decltype(&::git_odb_object_data) odb_object_data;
  decltype(&::git_odb_object_size) odb_object_size;
  decltype(&::git_odb_object_type) odb_object_type;
  decltype(&::git_odb_object_free) odb_object_free;
  decltype(&::git_odb_exists) odb_exists;
  decltype(&::git_commit_tree_id) commit_tree_id;
  // Declared in git2/sys/commit.h, which is why the header includes it. It builds a commit from
  // tree and parent ids without looking the objects up.
  decltype(&::git_commit_create_from_ids) commit_create_from_ids;
  // merging and moving to another machine's commit
  decltype(&::git_merge_bases) merge_bases;
  // Frees the id array that merge_bases fills.
  decltype(&::git_oidarray_dispose) oidarray_dispose;
  // Parses a hexadecimal object id into a git_oid.
  decltype(&::git_oid_fromstr) oid_fromstr;
  decltype(&::git_blob_lookup) blob_lookup;
  decltype(&::git_blob_rawcontent) blob_rawcontent;
  decltype(&::git_blob_rawsize) blob_rawsize;
  decltype(&::git_blob_free) blob_free;
  decltype(&::git_tree_entrycount) tree_entrycount;
  decltype(&::git_tree_entry_byindex) tree_entry_byindex;
  decltype(&::git_tree_entry_name) tree_entry_name;
  decltype(&::git_tree_entry_filemode) tree_entry_filemode;
  decltype(&::git_tree_entry_type) tree_entry_type;
  // the local half of sync: which commits arrive, what the work tree holds
  decltype(&::git_revwalk_new) revwalk_new;
  decltype(&::git_revwalk_push) revwalk_push;
  decltype(&::git_revwalk_hide) revwalk_hide;
  decltype(&::git_revwalk_sorting) revwalk_sorting;
  // Yields the next commit id of the walk and returns GIT_ITEROVER once the walk is exhausted.
  decltype(&::git_revwalk_next) revwalk_next;
  decltype(&::git_revwalk_free) revwalk_free;
  decltype(&::git_commit_parentcount) commit_parentcount;
  decltype(&::git_commit_parent_id) commit_parent_id;
  // Returns 1 when the first commit descends from the second, 0 when it does not, and a negative
  // code on error.
  decltype(&::git_graph_descendant_of) graph_descendant_of;
  decltype(&::git_status_list_new) status_list_new;
  decltype(&::git_status_list_entrycount) status_list_entrycount;
  decltype(&::git_status_byindex) status_byindex;
  decltype(&::git_status_list_free) status_list_free;
  decltype(&::git_reference_iterator_new) reference_iterator_new;
  // Yields reference names one at a time and returns GIT_ITEROVER when there are none left.
  decltype(&::git_reference_next_name) reference_next_name;
  decltype(&::git_reference_iterator_free) reference_iterator_free;
  decltype(&::git_reference_remove) reference_remove;
  // reading the change list and undo's plan; setting a joined ledger up
  decltype(&::git_reflog_read) reflog_read;
  decltype(&::git_reflog_free) reflog_free;
  decltype(&::git_reflog_entrycount) reflog_entrycount;
  decltype(&::git_reflog_entry_byindex) reflog_entry_byindex;
  decltype(&::git_reflog_entry_id_old) reflog_entry_id_old;
  decltype(&::git_reflog_entry_id_new) reflog_entry_id_new;
  decltype(&::git_reflog_entry_message) reflog_entry_message;
  decltype(&::git_commit_summary) commit_summary;
  decltype(&::git_commit_author) commit_author;
  decltype(&::git_diff_tree_to_tree) diff_tree_to_tree;
  decltype(&::git_diff_free) diff_free;
  decltype(&::git_diff_get_stats) diff_get_stats;
  decltype(&::git_diff_stats_to_buf) diff_stats_to_buf;
  decltype(&::git_diff_stats_free) diff_stats_free;
  decltype(&::git_config_set_string) config_set_string;
  decltype(&::git_branch_create) branch_create;
  decltype(&::git_branch_set_upstream) branch_set_upstream;
  decltype(&::git_reference_symbolic_create) reference_symbolic_create;
  decltype(&::git_reference_list) reference_list;
  // Frees the names that reference_list fills.
  decltype(&::git_strarray_dispose) strarray_dispose;
  decltype(&::git_commit_time) commit_time;
  decltype(&::git_config_iterator_glob_new) config_iterator_glob_new;
  decltype(&::git_config_next) config_next;
  decltype(&::git_config_iterator_free) config_iterator_free;
  // Deletes every value of a multivar whose text matches the given regular expression.
  decltype(&::git_config_delete_multivar) config_delete_multivar;
};

const Git2Calls& git2_calls();

}  // namespace quor

// The table's name in the loadable library.
extern "C" const quor::Git2Calls* quor_git2_calls();
