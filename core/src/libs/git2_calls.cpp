/*
 * Builds the one table of libgit2 entry points the history code calls, each slot holding libgit2's
 * own function. Built into the program (no QUOR_SHIM_LIBRARY), git2_calls hands the table out
 * directly and set_history_library_path has nothing to do. Built as the loadable library, the file
 * also exports quor_git2_calls_stamp, which the loader checks before it calls quor_git2_calls. In
 * both builds quor_git2_calls returns the address of the same constant table.
 */
#include "libs/git2_calls.hpp"
#include "quor/history/library.hpp"

#ifdef QUOR_SHIM_LIBRARY
#include "shim_stamps.hpp"
#endif

namespace quor {
namespace {

// Aggregate initialization is positional, so each name must stand at the same place as its member
// in Git2Calls. A function of another type in a slot fails to compile, because each member's type
// is decltype of its own function. A function of the same type in the wrong slot would compile and
// be called under the wrong name. A new call therefore goes in at the same position in both lists.
const Git2Calls kCalls{git_libgit2_init,
                       git_libgit2_opts,
                       git_error_last,
                       git_repository_open_ext,
                       git_repository_free,
                       git_repository_index,
                       git_repository_set_ident,
                       git_repository_odb,
                       git_odb_backend_loose,
                       git_odb_add_backend,
                       git_odb_free,
                       git_config_new,
                       git_config_add_file_ondisk,
                       git_config_get_string_buf,
                       git_config_free,
                       git_buf_dispose,
                       git_reference_lookup,
                       git_reference_type,
                       git_reference_symbolic_target,
                       git_reference_name_to_id,
                       git_reference_create_matching,
                       git_reference_free,
                       git_commit_lookup,
                       git_commit_tree,
                       git_commit_free,
                       git_commit_create,
                       git_tree_lookup,
                       git_tree_id,
                       git_tree_free,
                       git_tree_entry_bypath,
                       git_tree_entry_id,
                       git_tree_entry_free,
                       git_tree_create_updated,
                       git_blob_create_from_buffer,
                       git_signature_new,
                       git_signature_now,
                       git_signature_free,
                       git_index_add,
                       git_index_remove_bypath,
                       git_index_write,
                       git_index_free,
                       git_oid_tostr,
                       git_oid_equal,
                       git_odb_read,
                       git_odb_object_data,
                       git_odb_object_size,
                       git_odb_object_type,
                       git_odb_object_free,
                       git_odb_exists,
                       git_commit_tree_id,
                       git_commit_create_from_ids,
                       git_merge_bases,
                       git_oidarray_dispose,
                       git_oid_fromstr,
                       git_blob_lookup,
                       git_blob_rawcontent,
                       git_blob_rawsize,
                       git_blob_free,
                       git_tree_entrycount,
                       git_tree_entry_byindex,
                       git_tree_entry_name,
                       git_tree_entry_filemode,
                       git_tree_entry_type,
                       git_revwalk_new,
                       git_revwalk_push,
                       git_revwalk_hide,
                       git_revwalk_sorting,
                       git_revwalk_next,
                       git_revwalk_free,
                       git_commit_parentcount,
                       git_commit_parent_id,
                       git_graph_descendant_of,
                       git_status_list_new,
                       git_status_list_entrycount,
                       git_status_byindex,
                       git_status_list_free,
                       git_reference_iterator_new,
                       git_reference_next_name,
                       git_reference_iterator_free,
                       git_reference_remove,
                       git_reflog_read,
                       git_reflog_free,
                       git_reflog_entrycount,
                       git_reflog_entry_byindex,
                       git_reflog_entry_id_old,
                       git_reflog_entry_id_new,
                       git_reflog_entry_message,
                       git_commit_summary,
                       git_commit_author,
                       git_diff_tree_to_tree,
                       git_diff_free,
                       git_diff_get_stats,
                       git_diff_stats_to_buf,
                       git_diff_stats_free,
                       git_config_set_string,
                       git_branch_create,
                       git_branch_set_upstream,
                       git_reference_symbolic_create,
                       git_reference_list,
                       git_strarray_dispose,
                       git_commit_time,
                       git_config_iterator_glob_new,
                       git_config_next,
                       git_config_iterator_free,
                       git_config_delete_multivar};

}  // namespace

// Linked into the program directly: the table is this file's.
#ifndef QUOR_SHIM_LIBRARY
const Git2Calls& git2_calls() { return kCalls; }
// In the linked build there is no library to look for, so the path is taken and dropped. The
// signature matches the loader's, so callers work the same in either build.
void set_history_library_path(std::string) {}
#endif

}  // namespace quor

// Defined outside the namespace, under the header's extern "C" declaration, so the symbol is
// unmangled and dlsym finds it by the plain name "quor_git2_calls". It is defined in both builds,
// not only the loadable one.
const quor::Git2Calls* quor_git2_calls() { return &quor::kCalls; }

#ifdef QUOR_SHIM_LIBRARY
// What the loader checks before taking the table (shim_library.hpp).
extern "C" const char* quor_git2_calls_stamp() { return quor::kGit2CallsStamp; }
#endif
