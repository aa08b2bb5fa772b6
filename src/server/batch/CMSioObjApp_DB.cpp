// The connection factory of the application object.
#include <new>

#include "batch/cmsioobjapp.h"
#include "data/cddbconnection_pg.h"

int CMSioObjApp::CreateDBConnection() {
    DeleteDBConnection();
    // The connection takes its retry rules and slow-statement switch from
    // this object's configuration; the rest comes when it is opened.
    connection_ = new (std::nothrow) CdDBConnection_PG();
    return 0;
}

void CMSioObjApp::DeleteDBConnection() {
    delete connection_;
    connection_ = nullptr;
}

CdDBConnection* CMSioObjApp::GetDBConnection() {
    if (!connection_) CreateDBConnection();
    return connection_;
}

CdDBConnection* CMSioObjApp::PeekDBConnection() { return connection_; }
